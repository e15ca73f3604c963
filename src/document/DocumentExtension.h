#pragma once
// State that a room above the document keeps for each document (its transport,
// for one), owned by the document so that it lives exactly as long.
namespace aurovel {

class DocumentExtension {
public:
    virtual ~DocumentExtension() = default;
    // The document is going away: stop everything that reads it. Called before
    // any extension or part of the document is destroyed.
    virtual void documentWillClose() {}
};

} // namespace aurovel
