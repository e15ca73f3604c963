/*
 * A single shared tool panel that lists, in an editable table, the markers of the document whose
 * window is active. It follows application focus: when another window becomes active,
 * setMainWindow finds that window's SoundController and points the MarkersList at its document.
 * Document notifications, settings changes and the panel's own edits all go through
 * setNeedsUpdate, which folds them into one deferred rebuildTable. mShown mirrors the table rows,
 * so selected or edited rows map back to marker objects. The Show, Snap and Lock checkboxes write
 * application settings and broadcast viewSettingsDidChange.
 */
#include "app/MarkersWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/SoundController.h"
#include "app/WaveformView.h"
#include "document/SoundDocument.h"
#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"
#include "settings/ApplicationSettings.h"
#include "values/AudioMarker.h"

namespace aurovel {

namespace {

// The one panel: created lazily by markersWindow and cleared by the destructor.
MarkersWindow* gShared = nullptr;
constexpr int kNameColumn = 0;
constexpr int kTimeColumn = 1;

// The document window a window belongs to: itself, or the one a sheet sits on.
SoundController* controllerOf(QWidget* window)
{
    // Walking up the parents lets a sheet or dialog on a document window resolve to that window's
    // controller; other widgets fail the dynamic_cast and the walk goes on.
    for (QWidget* w = window; w; w = w->parentWidget())
        if (auto* controller = dynamic_cast<SoundController*>(w)) return controller;
    return nullptr;
}

} // namespace

// Created on first use without a parent, so later calls return the same panel until it is deleted.
MarkersWindow* MarkersWindow::markersWindow()
{
    if (!gShared) gShared = new MarkersWindow;
    return gShared;
}

MarkersWindow* MarkersWindow::existing()
{
    // Unlike markersWindow, never creates: null before the first markersWindow call or after
    // destruction.
    return gShared;
}

MarkersWindow::MarkersWindow() : QWidget(nullptr, Qt::Tool)
{
    setWindowTitle(tr("Markers"));
    setObjectName(QStringLiteral("Markers"));
    setAccessibleName(tr("Markers"));
    // A panel: closing the last document window still quits.
    setAttribute(Qt::WA_QuitOnClose, false);

    mTable = new QTableWidget(0, 2, this);
    mTable->setHorizontalHeaderLabels({tr("Name"), tr("Time")});
    mTable->setAccessibleName(tr("Marker list"));
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // AnyKeyPressed lets typing start editing the current cell.
    mTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    mTable->verticalHeader()->hide();
    mTable->horizontalHeader()->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    mTable->horizontalHeader()->setSectionResizeMode(kTimeColumn, QHeaderView::ResizeToContents);
    // Tab moves to the buttons instead of from cell to cell.
    mTable->setTabKeyNavigation(false);

    mAddButton = new QPushButton(tr("&Add"), this);
    mAddButton->setAccessibleName(tr("Add marker"));
    mRemoveButton = new QPushButton(tr("&Remove"), this);
    mRemoveButton->setAccessibleName(tr("Remove markers"));
    mRemoveButton->setEnabled(false);
    mShowButton = new QCheckBox(tr("&Show"), this);
    mShowButton->setAccessibleName(tr("Show markers"));
    mSnapButton = new QCheckBox(tr("S&nap"), this);
    mSnapButton->setAccessibleName(tr("Snap to markers"));
    mLockButton = new QCheckBox(tr("&Lock"), this);
    mLockButton->setAccessibleName(tr("Lock markers"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(mAddButton);
    buttons->addWidget(mRemoveButton);
    buttons->addStretch(1);
    auto* flags = new QHBoxLayout;
    flags->addWidget(mShowButton);
    flags->addWidget(mSnapButton);
    flags->addWidget(mLockButton);
    flags->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mTable, 1);
    layout->addLayout(buttons);
    layout->addLayout(flags);
    setTabOrder(mTable, mAddButton);
    setTabOrder(mAddButton, mRemoveButton);
    setTabOrder(mRemoveButton, mShowButton);
    setTabOrder(mShowButton, mSnapButton);
    setTabOrder(mSnapButton, mLockButton);
    // At least forty 'x' widths wide; restoreFrame then runs after this, so a saved geometry wins
    // over the default size.
    resize(sizeHint().expandedTo(QSize(mTable->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40, 0)));
    restoreFrame();

    connect(mAddButton, &QPushButton::clicked, this, [this] { addMarker(); });
    connect(mRemoveButton, &QPushButton::clicked, this, [this] { removeSelected(); });
    // Connected to clicked, which setChecked does not emit, so updateCheckboxes does not write
    // settings back.
    connect(mShowButton, &QCheckBox::clicked, this, [this](bool on) { setFlag("view.markers.show", on); });
    connect(mSnapButton, &QCheckBox::clicked, this, [this](bool on) { setFlag("view.markers.snapTo", on); });
    connect(mLockButton, &QCheckBox::clicked, this, [this](bool on) { setFlag("view.markers.lock", on); });
    // Cell edits are turned into document changes; while rebuildTable fills the cells the table's
    // signals are blocked and mFilling is set.
    connect(mTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) { itemChanged(item); });
    connect(mTable, &QTableWidget::itemSelectionChanged, this, [this] { selectionChanged(); });

    // Undo and redo here act on the document; an open cell editor keeps its own.
    auto* undoKey = new QShortcut(QKeySequence::Undo, this);
    connect(undoKey, &QShortcut::activated, this, [this] { undo(); });
    auto* redoKey = new QShortcut(QKeySequence::Redo, this);
    connect(redoKey, &QShortcut::activated, this, [this] { redo(); });
    // As a widget shortcut, Delete acts only while the table itself has focus.
    auto* deleteKey = new QShortcut(QKeySequence::Delete, mTable, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, [this] { removeSelected(); });

    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Marker changes in any document just schedule a rebuild.
    center.addObserver(this, "markersDidChange", nullptr, [this](const Notification&) { setNeedsUpdate(); });
    center.addObserver(this, "viewSettingsDidChange", nullptr, [this](const Notification&) {
        updateCheckboxes();
        // A change of ruler units is announced this way: the time column follows.
        if (mInspected && mList.units() != ApplicationSettings::standard().rulerUnits()) {
            mList.setUnits(ApplicationSettings::standard().rulerUnits());
            setNeedsUpdate();
        }
    });
    // Any focus change re-checks which window is active.
    connect(qApp, &QApplication::focusChanged, this, [this] { activeWindowChanged(); });
    updateCheckboxes();
    // Picks up the window that is active when the panel is created.
    activeWindowChanged();
}

MarkersWindow::~MarkersWindow()
{
    // Focus moves while the widget part is torn down: it must not reach this object then.
    disconnect(qApp, nullptr, this, nullptr);
    NotificationCenter::defaultCenter().removeObserver(this);
    // Only clears the shared pointer if it points here.
    if (gShared == this) gShared = nullptr;
}

SoundController* MarkersWindow::inspectedController() const
{
    return mInspected.data();
}

void MarkersWindow::saveFrame() const
{
    // Stored as base64 text under a fixed key; written on every hide.
    ApplicationSettings::standard().store().setString("windowFrame.Markers", saveGeometry().toBase64().toStdString());
}

void MarkersWindow::restoreFrame()
{
    const std::string frame = ApplicationSettings::standard().store().stringForKey("windowFrame.Markers");
    // An empty string means nothing was saved, and the default size stays.
    if (!frame.empty()) restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(frame)));
}

void MarkersWindow::hideEvent(QHideEvent* event)
{
    saveFrame();
    QWidget::hideEvent(event);
}

void MarkersWindow::showPanel()
{
    show();
    raise();
    activateWindow();
}

void MarkersWindow::activeWindowChanged()
{
    QWidget* active = QApplication::activeWindow();
    // The panel itself, or no window of ours active: keep what is shown.
    if (!active || active == this) return;
    setMainWindow(active);
}

void MarkersWindow::setMainWindow(QWidget* window)
{
    SoundController* controller = controllerOf(window);
    // Returns early only when the controller is unchanged and the list's document state agrees
    // with it. The same controller with no document loaded in the list, for example, is inspected
    // again.
    if (controller == mInspected.data() && (controller != nullptr) == (mList.document() != nullptr)) return;
    // Drops the destroyed hook on the previous controller, so its later deletion cannot clear a
    // list that now shows another document.
    if (mInspected) disconnect(mInspected.data(), &QObject::destroyed, this, nullptr);
    mInspected = controller;
    if (controller) {
        // Once the window goes, nothing of its document may be touched.
        connect(controller, &QObject::destroyed, this, [this] {
            // Clears the list but keeps the current units.
            mList.inspect(nullptr, mList.units());
            mShown.clear();
            setNeedsUpdate();
        });
        // Units come from the main view at this moment; later changes arrive through
        // viewSettingsDidChange.
        mList.inspect(&controller->document(), controller->mainView()->rulerUnits());
    } else {
        mList.inspect(nullptr, mList.units());
    }
    setNeedsUpdate();
}

void MarkersWindow::setNeedsUpdate()
{
    // Several calls in one event give one rebuild.
    if (mNeedsUpdate) return;
    mNeedsUpdate = true;
    // Rebuilt once the current event is done, never inside a cell's own signal.
    QTimer::singleShot(0, this, [this] { updateIfNeeded(); });
}

void MarkersWindow::updateIfNeeded()
{
    // Also called directly by addMarker and removeSelected, so pending changes are flushed before
    // they act.
    if (!mNeedsUpdate) return;
    mNeedsUpdate = false;
    // Clears the list once the controller is gone, otherwise reloads it from the document.
    if (!mInspected) mList.inspect(nullptr, mList.units());
    else mList.reload();
    rebuildTable();
}

void MarkersWindow::rebuildTable()
{
    // A marker just added or edited takes priority. Otherwise the current selection is kept by
    // marker identity, since rows may move in the rebuild.
    const auto selected = mPendingSelection ? std::vector<std::shared_ptr<AudioMarker>>{mPendingSelection}
                                            : selectedMarkers();
    mPendingSelection.reset();
    // mFilling and the blocker keep filling from counting as user edits or selection changes.
    mFilling = true;
    const QSignalBlocker blocker(mTable);
    // mShown is replaced together with the row count, so row indices keep matching markers.
    mShown = mList.markers();
    mTable->clearSelection();
    mTable->setRowCount(mList.rowCount());
    for (int row = 0; row < mList.rowCount(); ++row) {
        // Missing text shows as an empty cell.
        auto* name = new QTableWidgetItem(QString::fromStdString(mList.nameText(row).value_or(std::string())));
        auto* time = new QTableWidgetItem(QString::fromStdString(mList.timeText(row).value_or(std::string())));
        time->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        mTable->setItem(row, kNameColumn, name);
        mTable->setItem(row, kTimeColumn, time);
    }
    for (const auto& marker : selected) {
        const int row = mList.rowOfMarker(marker);
        // Markers that rowOfMarker no longer finds (negative row) are skipped.
        if (row >= 0) mTable->selectionModel()->select(mTable->model()->index(row, 0),
                                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    mFilling = false;
    // Recomputed here because selectionChanged was suppressed while filling.
    mRemoveButton->setEnabled(!selectedMarkers().empty());
    updateCheckboxes();
}

void MarkersWindow::updateCheckboxes()
{
    const ApplicationSettings& settings = ApplicationSettings::standard();
    mShowButton->setChecked(settings.showMarkers());
    mSnapButton->setChecked(settings.snapToMarkers());
    mLockButton->setChecked(settings.lockMarkers());
    // Add is enabled only with a controller whose document is loaded in the list.
    const bool inspecting = mInspected && mList.document();
    mAddButton->setEnabled(inspecting);
}

void MarkersWindow::setFlag(const char* key, bool on)
{
    // Stored as 1 or 0; the broadcast reaches this panel's own observer too, which refreshes the
    // checkboxes.
    ApplicationSettings::standard().store().setInteger(key, on ? 1 : 0);
    NotificationCenter::defaultCenter().post("viewSettingsDidChange", this);
}

std::vector<std::shared_ptr<AudioMarker>> MarkersWindow::selectedMarkers() const
{
    std::vector<std::shared_ptr<AudioMarker>> markers;
    if (!mTable->selectionModel()) return markers;
    for (const QModelIndex& index : mTable->selectionModel()->selectedRows()) {
        const int row = index.row();
        // Rows beyond mShown are ignored.
        if (row >= 0 && row < static_cast<int>(mShown.size())) markers.push_back(mShown[static_cast<size_t>(row)]);
    }
    return markers;
}

void MarkersWindow::itemChanged(QTableWidgetItem* item)
{
    // Ignored while filling and when there is no document to edit.
    if (mFilling || !item || !mInspected || !mList.document()) return;
    const int row = item->row();
    if (row < 0 || row >= static_cast<int>(mShown.size())) return;
    const auto marker = mShown[static_cast<size_t>(row)];
    SoundDocument& document = *mList.document();
    const std::string text = item->text().toStdString();
    if (item->column() == kNameColumn) {
        MarkersList::setName(document, marker, text);
    } else {
        // Parsed in the list's units with the document's rate and length; unreadable text changes
        // nothing, and the rebuild puts the old time back.
        const auto seconds = MarkersList::parseTime(text, mList.units(), document.sampleRate(), document.totalTime());
        if (seconds) MarkersList::setTime(document, marker, *seconds);
    }
    // Lets the controller refresh its menu items after the document change.
    mInspected->validateMenuItems();
    // The row shows what the marker holds now (a text that did not read puts the old one back).
    mPendingSelection = marker;
    setNeedsUpdate();
}

void MarkersWindow::selectionChanged()
{
    if (mFilling) return;
    const auto markers = selectedMarkers();
    mRemoveButton->setEnabled(!markers.empty());
    // An empty selection leaves the waveform view alone.
    if (markers.empty() || !mInspected || !mList.document()) return;
    std::vector<int> rows;
    for (const auto& marker : markers) rows.push_back(mList.rowOfMarker(marker));
    const auto range = mList.selectionForRows(rows);
    // Rows that give no time range leave the view unchanged.
    if (!range) return;
    WaveformView* view = mInspected->mainView();
    view->setSelectionStart(range->first, range->second);
    view->centerViewOnTime(range->first);
}

void MarkersWindow::addMarker()
{
    if (!mInspected || !mList.document()) return;
    // Flushes any pending rebuild so the list matches the document before adding.
    updateIfNeeded();
    double start = 0.0, end = 0.0;
    mInspected->mainView()->selectionStart(start, end);
    // The new marker goes at the start of the view's selection and becomes the selected row.
    mPendingSelection = mList.addMarker(start);
    mInspected->validateMenuItems();
    // Forces an immediate rebuild, so the new row is in the table before this returns.
    mNeedsUpdate = true;
    updateIfNeeded();
}

void MarkersWindow::removeSelected()
{
    if (!mInspected || !mList.document()) return;
    // The selection is read before the flush, from the rows the user saw, and mapped to rows of
    // the reloaded list afterwards.
    const auto markers = selectedMarkers();
    updateIfNeeded();
    std::vector<int> rows;
    for (const auto& marker : markers) rows.push_back(mList.rowOfMarker(marker));
    mList.removeRows(rows);
    mInspected->validateMenuItems();
    mNeedsUpdate = true;
    updateIfNeeded();
}

void MarkersWindow::undo()
{
    // Undo goes to the inspected document; without one, nothing happens.
    if (mInspected) mInspected->undo();
}

void MarkersWindow::redo()
{
    if (mInspected) mInspected->redo();
}

} // namespace aurovel
