#pragma once
// The document's tags (title, artist, album, date, comment, track), one line
// edit each; OK replaces them as one undo step "Change Tags" (see TagsModel).
#include <QString>
#include <array>
#include <memory>

#include "app/Sheets.h"
#include "dialogs/TagsModel.h"

class QLabel;
class QLineEdit;

namespace aurovel {

class TagsSheet : public DocumentSheet {
public:
    TagsSheet(std::shared_ptr<SoundDocument> document, QWidget* window);

    const TagsModel& model() const { return mModel; }
    QLineEdit* field(size_t index) const { return mFields.at(index); }
    // Says why OK was refused; hidden otherwise.
    QLabel* refusalLabel() const { return mRefusal; }

    void completeAction() override;

protected:
    void windowDidLoad() override;

private:
    TagsModel mModel;
    std::array<QLineEdit*, TagsModel::kFieldCount> mFields{};
    QLabel* mRefusal;
};

} // namespace aurovel
