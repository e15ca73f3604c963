#pragma once
// The markers panel: one floating window shared by every document. It lists the
// markers of the document window the user works in (following window
// activation), edits their names and times in place, adds and removes them,
// selects them in the waveform, and holds the three marker settings. Undo and
// redo typed in the panel act on the inspected document.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "dialogs/MarkersList.h"

class QCheckBox;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace aurovel {

class AudioMarker;
class SoundController;

class MarkersWindow : public QWidget {
public:
    // The shared panel, made on first use; existing() does not make it.
    static MarkersWindow* markersWindow();
    static MarkersWindow* existing();
    ~MarkersWindow() override;

    // Shows the panel and brings it to the front.
    void showPanel();
    // The window's frame is kept under "windowFrame.Markers" across runs.
    void saveFrame() const;

    // The window the panel follows; a window that is not (on) a document window
    // leaves the list empty.
    void setMainWindow(QWidget* window);
    SoundController* inspectedController() const;
    const MarkersList& list() const { return mList; }

    // Rebuilds the table when something changed since the last time; runs by
    // itself after each change, callable by tests.
    void updateIfNeeded();

    QTableWidget* table() const { return mTable; }
    QPushButton* addButton() const { return mAddButton; }
    QPushButton* removeButton() const { return mRemoveButton; }
    QCheckBox* showButton() const { return mShowButton; }
    QCheckBox* snapButton() const { return mSnapButton; }
    QCheckBox* lockButton() const { return mLockButton; }

    void addMarker();
    void removeSelected();
    void undo();
    void redo();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    MarkersWindow();
    void restoreFrame();
    void setNeedsUpdate();
    void rebuildTable();
    void updateCheckboxes();
    void itemChanged(QTableWidgetItem* item);
    void selectionChanged();
    std::vector<std::shared_ptr<AudioMarker>> selectedMarkers() const;
    void selectMarker(const std::shared_ptr<AudioMarker>& marker);
    void setFlag(const char* key, bool on);
    void activeWindowChanged();

    MarkersList mList;
    QPointer<SoundController> mInspected;
    std::vector<std::shared_ptr<AudioMarker>> mShown;   // what the table rows show
    std::shared_ptr<AudioMarker> mPendingSelection;
    QTableWidget* mTable;
    QPushButton* mAddButton;
    QPushButton* mRemoveButton;
    QCheckBox* mShowButton;
    QCheckBox* mSnapButton;
    QCheckBox* mLockButton;
    bool mNeedsUpdate = false;
    bool mFilling = false;
};

} // namespace aurovel
