/*
 * Holds one editable text field per encoder option of a file type, seeded through EncoderOptions
 * from a metadata map and a sample size. Edits are stored as strings by option name. isEnabled()
 * ties "quality" and "bitrate" to the "mode" field. validate() folds every applicable field into a
 * copy of the metadata with EncoderOptions::withSetting. apply() copies only the encoder-prefixed
 * entries into the document's current metadata and turns off the options window on save.
 */
#include "dialogs/EncoderOptionsForm.h"

#include "document/SoundDocument.h"
#include "file/EncoderOptions.h"

namespace aurovel {

EncoderOptionsForm::EncoderOptionsForm(std::string type, MetadataPtr metadata, int32_t sampleSize)
    : mType(std::move(type)), mMetadata(std::move(metadata))
{
    for (const std::string& name : EncoderOptions::names(mType)) {
        const EncoderChoice choice = EncoderOptions::current(mType, name, mMetadata, sampleSize);
        mFields.push_back({name, EncoderOptions::label(name), choice.value, choice.choices, choice.range});
    }
}

EncoderOptionsForm::EncoderOptionsForm(const SoundDocument& document, const std::string& type)
    : EncoderOptionsForm(type, document.metadata(), document.sampleSize())
{
}

bool EncoderOptionsForm::wanted(const SoundDocument& document, const std::string& type)
{
    return EncoderOptions::appliesTo(type) && document.showOptionsWindowOnSave();
}

std::string EncoderOptionsForm::choiceTitle(const std::string& name, const std::string& choice)
{
    if (name == "mode" && choice == "vbr") return "Variable bit rate (VBR)";
    if (name == "mode" && choice == "cbr") return "Constant bit rate (CBR)";
    return choice;
}

std::string EncoderOptionsForm::title() const
{
    return mType + " Options";
}

void EncoderOptionsForm::setValue(const std::string& name, const std::string& value)
{
    // Every field with this name is updated; an unknown name changes nothing.
    for (Field& field : mFields)
        if (field.name == name) field.value = value;
}

std::string EncoderOptionsForm::value(const std::string& name) const
{
    for (const Field& field : mFields)
        if (field.name == name) return field.value;
    // An unknown name reads as an empty string.
    return {};
}

bool EncoderOptionsForm::isEnabled(const std::string& name) const
{
    const std::string mode = value("mode");
    // With no mode field, or an empty mode, every field is usable.
    if (mode.empty()) return true;
    if (name == "quality") return mode == "vbr";
    if (name == "bitrate") return mode == "cbr";
    return true;
}

bool EncoderOptionsForm::validate(MetadataPtr* result, std::string* error) const
{
    MetadataPtr metadata = mMetadata;
    for (const Field& field : mFields) {
        // A field that does not apply keeps a good value of its own, or none.
        if (!isEnabled(field.name) && !EncoderOptions::setting(mType, field.name, field.value, nullptr)) continue;
        const auto changed = EncoderOptions::withSetting(metadata, mType, field.name, field.value, error);
        // The first refused field stops the loop with the reason from withSetting(), and `result`
        // is left untouched.
        if (!changed) return false;
        metadata = *changed;
    }
    if (result) *result = metadata;
    return true;
}

bool EncoderOptionsForm::apply(SoundDocument& document, std::string* error) const
{
    MetadataPtr metadata;
    if (!validate(&metadata, error)) return false;
    // Only the encoder entries change: the document's other settings stay as they are now.
    MetadataPtr merged = document.metadata();
    for (const Field& field : mFields) {
        const std::string key = kEncoderOptionPrefix + field.name;
        const auto it = metadata->find(key);
        if (it != metadata->end()) merged = metadataWith(merged, key, it->second);
    }
    document.setMetadata(merged);
    // Cleared only after a successful apply.
    document.setShowOptionsWindowOnSave(false);
    return true;
}

} // namespace aurovel
