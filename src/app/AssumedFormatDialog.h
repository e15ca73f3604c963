#pragma once
// Asks what a file holds when the file cannot say: a Sound Designer II file
// whose resources were lost opens only once the user gives its sample rate,
// sample size and channels.
#include <QDialog>
#include <optional>

#include "file/AssumedFormat.h"

class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

namespace aurovel {

class AssumedFormatDialog : public QDialog {
public:
    AssumedFormatDialog(const QString& fileName, QWidget* parent = nullptr);

    // The format the controls give; nullopt when it is not one the engine reads.
    std::optional<AssumedFormat> format() const;

    // Shows the dialog; the format chosen, or nullopt when the user cancels.
    static std::optional<AssumedFormat> ask(const QString& fileName, QWidget* parent = nullptr);

private:
    QDoubleSpinBox* mRate;
    QComboBox* mSize;
    QSpinBox* mChannels;
};

} // namespace aurovel
