#include "App/Views/Workspace/FileCollectionView.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchState.h"

#include "App/Views/Workspace/WorkspaceCollectionToolbar.h"
#include "App/Views/Workspace/WorkspaceDesktopFileManager.h"
#include "App/Views/Workspace/WorkspaceFileTable.h"
#include "App/Views/Workspace/WorkspaceFileTableModel.h"
#include "App/Views/Workspace/WorkspaceItemPanels.h"
#include "App/Views/Workspace/WorkspaceListDragTypes.h"
#include "App/Views/Workspace/WorkspaceOverlayTransition.h"
#include "App/Views/Workspace/WorkspaceProcessingControls.h"
#include "App/Views/Workspace/WorkspaceTaskListEmptyState.h"
#include "App/Views/Workspace/WorkspaceTaskListFaceRules.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Views/WorkspaceStatusAndControls/WorkspaceCircularProgressOverlay.h"
#include "App/Views/WorkspaceStatusAndControls/WorkspaceRenameSuccessToast.h"
#include "App/Views/WorkspaceStatusAndControls/WorkspaceResultDialogs.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QMetaObject>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace LQBatchRename {

namespace {

// A centred notice over the list: white text on translucent black; it never takes the pointer.
class WorkspaceToastLabel final : public QLabel {
public:
    WorkspaceToastLabel(double opacity, double radius, QWidget* parent) : QLabel(parent), m_opacity(opacity), m_radius(radius) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAlignment(Qt::AlignCenter);
        setFont(designFont(16));
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, designQColor("#FFFFFF"));
        setPalette(palette);
        hide();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = designQColor("#000000");
        fill.setAlphaF(static_cast<float>(m_opacity));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(path, fill);
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    double m_opacity;
    double m_radius;
};

QString importFilterText(std::int64_t count) {
    return QString::fromStdString("已为您过滤" + std::to_string(count) + "个无法识别或已存在的文件");
}

QWidget* plainPlaceholder(QWidget* parent, const char* objectName, const QString& name) {
    auto* widget = new QLabel(parent);
    widget->setObjectName(QString::fromLatin1(objectName));
    widget->setAccessibleName(name);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setAlignment(Qt::AlignCenter);
    return widget;
}

// Asks a slot's widget to read its presentation again, when it can (the toast and the progress
// overlay can; a placeholder or a stand-in made by a test need not).
void refreshSlot(QWidget* widget) {
    if (!widget) return;
    if (widget->metaObject()->indexOfMethod("refresh()") < 0) return;
    QMetaObject::invokeMethod(widget, "refresh", Qt::DirectConnection);
}

// The result dialog of the selected feature's kind, its buttons bound to the part that holds the
// result; none without a result to show. Each action reads the part when it runs. There is no
// opener of web addresses in this area, so "联系客服" closes the dialog like "取消".
QWidget* makeResultDialog(WorkspaceFeature feature, WorkspaceCreationPart& creation, WorkspaceExtractionPart& extraction,
                          WorkspaceFileManagerRevealing& opener, QWidget* parent) {
    if (isCreationFeature(feature) && creation.creationResultPresentation()) {
        WorkspaceCreationPart* part = &creation;
        WorkspaceResultDialogActions actions;
        actions.onOpenExportFolder = [part, folders = &opener] {
            if (const auto& result = part->creationResultPresentation(); result && result->outputDirectoryPath()) {
                folders->openFolder(*result->outputDirectoryPath());
            }
            part->dismissCreationResult();
        };
        actions.onContactCustomerService = [part] { part->dismissCreationResult(); };
        actions.onDismiss = [part] { part->dismissCreationResult(); };
        return makeWorkspaceCreationResultDialog(*creation.creationResultPresentation(), std::move(actions), parent);
    }
    if (isExtractionFeature(feature) && extraction.extractionResultPresentation()) {
        WorkspaceExtractionPart* part = &extraction;
        WorkspaceResultDialogActions actions;
        actions.onOpenExportFolder = [part] { part->openExtractionExportFolder(); };
        actions.onContactCustomerService = [part] { part->dismissExtractionResult(); };
        actions.onDismiss = [part] { part->dismissExtractionResult(); };
        return makeWorkspaceExtractionResultDialog(*extraction.extractionResultPresentation(), std::move(actions), parent);
    }
    return nullptr;
}

// Takes a result dialog off the screen at once and deletes it once control is back in the event
// loop: it goes away from inside one of its own buttons' clicks.
void retire(QPointer<QWidget>& dialog) {
    if (dialog) {
        dialog->hide();
        dialog->deleteLater();
    }
    dialog.clear();
}

// Classified again on every move: the workbench may turn busy while the drag hovers.
void answerDrag(QDropEvent& event, const WorkspaceDragOffer& offer, const WorkspaceDropSite& site) {
    const WorkspaceDropVerdict verdict = WorkspaceExternalFileDrop::classify(offer, site.workbench);
    WorkspaceExternalFileDrop::setTargeted(site, verdict == WorkspaceDropVerdict::accept);
    if (verdict == WorkspaceDropVerdict::refuseSilently) {
        event.ignore();
        return;
    }
    event.acceptProposedAction();
}

} // namespace

namespace {

// Shows `widget` (fading in) or fades it out and hides it, when `shown` changes.
void showOrFadeOut(QWidget* widget, bool show, bool& shown, WorkspaceOverlayTransitionTiming timing) {
    if (show == shown) return;
    shown = show;
    if (show) {
        workspaceFadeIn(widget, timing);
        return;
    }
    const QPointer<QWidget> guard(widget);
    workspaceFadeOut(widget, timing, [guard] {
        if (guard) guard->hide();
    });
}

// Lets go of the overlay at once (a new one may appear meanwhile) and deletes it once it has faded.
void fadeOutAndDelete(QPointer<QWidget>& overlay, WorkspaceOverlayTransitionTiming timing) {
    const QPointer<QWidget> leaving = overlay;
    overlay.clear();
    workspaceFadeOut(leaving, timing, [leaving] { delete leaving.data(); });
}

} // namespace

struct FileCollectionView::Private {
    OverlayFactory progressFactory;
    OverlayFactory toastFactory;
    OverlayFactory resultFactory;
    WorkspaceToastLabel* filterToast = nullptr;
    WorkspaceToastLabel* validationToast = nullptr;
    // Whether each toast is meant to show (a toast fading out is still visible).
    bool filterToastShown = false;
    bool validationToastShown = false;
    // Off: overlays appear and go at once (tests).
    bool transitions = true;
    QVBoxLayout* column = nullptr;
    WorkspaceFileTableModel* tableModel = nullptr;
    WorkspaceFeature trackedFeature = WorkspaceFeature::fileRename;
    bool hadRows = false;
    std::size_t rowCount = 0;
    // The feature session whose row-count changes pin a short list to the top; the first count
    // change after a feature switch only catches up with the new session.
    std::int64_t lastPinnedSessionRevision = 0;
    int viewportResetToken = 0;
    // Which presentation the result slot shows now (so that a new one rebuilds it); empty for none.
    std::string resultKey;
    // The offer of the drag hovering the area, read once when it enters (a drag of many items is
    // not parsed again on every pointer move).
    std::optional<WorkspaceDragOffer> hovering;
};

FileCollectionView::FileCollectionView(FileCollectionWorkbench workbench, MainExecutor& executor,
                                       WorkspaceItemChooser& chooser, WorkspaceFileManagerRevealing& opener, QWidget* parent)
    : QWidget(parent), m_workbench(workbench), m_executor(executor), m_d(std::make_unique<Private>()) {
    setObjectName(QStringLiteral("file-collection"));
    // The slots' own views, each reading its part (and the theme) when made and refreshed.
    m_d->progressFactory =
        workspaceProgressOverlayFactory([this] { return m_workbench.notices.progressPresentation(); },
                                        [this] { return designRuntimeTheme(this).colors; });
    m_d->toastFactory = workspaceSuccessToastFactory([this] { return m_workbench.notices.successToast(); });
    m_d->resultFactory = [this, folders = &opener](QWidget* parent) {
        return makeResultDialog(m_workbench.state.selectedFeature(), m_workbench.creation, m_workbench.extraction,
                                *folders, parent);
    };
    setAccessibleName(QStringLiteral("文件列表"));
    setAcceptDrops(true);

    m_d->column = new QVBoxLayout(this);
    m_d->column->setContentsMargins(0, 0, 0, 0);
    m_d->column->setSpacing(0);
    m_toolbar = new WorkspaceCollectionToolbar(workbench.state, workbench.commands, workbench.imports, workbench.list,
                                               chooser, this);
    m_metaBar = new WorkspaceCollectionMetaBar(workbench.state, workbench.undo, workbench.creation, this);
    m_list = new WorkspaceTaskListView(workbench.state, workbench.list, executor, this);
    m_d->tableModel = new WorkspaceFileTableModel({workbench.state, workbench.list, workbench.preview, workbench.notices}, this);
    m_d->tableModel->setItemRevealing(std::make_shared<WorkspaceDesktopFileManager>());
    new WorkspaceFileTable(*m_list, *m_d->tableModel); // owned by the list
    m_emptyState = new WorkspaceTaskListEmptyState(workbench.state, workbench.imports, chooser, this);
    m_processing = new WorkspaceProcessingControls(workbench.state, workbench.processing, chooser, opener, this);
    m_d->column->addWidget(m_toolbar);
    m_d->column->addWidget(m_metaBar);
    m_d->column->addWidget(m_list, 1);
    m_d->column->addWidget(m_emptyState, 1);
    m_d->column->addWidget(m_processing);
    connect(m_processing, &WorkspaceProcessingControls::globalBarRectChanged, m_list,
            &WorkspaceTaskListView::setProcessingBarGlobalRect);

    m_d->filterToast = new WorkspaceToastLabel(0.72, 4, this);
    m_d->filterToast->setObjectName(QStringLiteral("workspace-import-filter-toast"));
    m_d->filterToast->setContentsMargins(22, 14, 22, 14);
    m_d->validationToast = new WorkspaceToastLabel(0.6, 0, this);
    m_d->validationToast->setObjectName(QStringLiteral("workspace-filename-validation-toast"));
    m_d->validationToast->setWordWrap(true);
    m_d->validationToast->setFixedSize(254, 66);

    // The list keeps its offset for the feature shown; a feature switch stores it and restores
    // the new feature's.
    m_d->trackedFeature = workbench.state.selectedFeature();
    m_d->hadRows = !workbench.state.rows().empty();
    m_d->rowCount = workbench.state.rows().size();
    m_d->lastPinnedSessionRevision = workbench.state.featureSessionRevision();
    m_list->setDocumentOffsetChangeHandler([this](double offset) { m_workbench.list.rememberListDocumentOffset(offset); });
    m_list->setViewportResetToken(++m_d->viewportResetToken);
    m_list->restoreDocumentOffsetWhenReady(workbench.list.listDocumentOffset(workbench.state.selectedFeature()));

    using Property = WorkspacePublishedProperty;
    static constexpr WorkspacePropertySet shown{Property::selectedFeature, Property::rows, Property::operationStatus};
    m_observation = m_workbench.state.observe(shown, [this](const WorkspacePropertyChange& change) {
        if (change.phase != WorkspaceChangePhase::didChange) return;
        if (change.property == WorkspacePublishedProperty::selectedFeature) {
            const WorkspaceFeature now = m_workbench.state.selectedFeature();
            if (now != m_d->trackedFeature) {
                m_list->stopAutoScroll();
                m_list->cancelRowDrag();
                const double current = m_list->documentOffsetFromTop();
                const double remembered = m_workbench.list.listDocumentOffset(m_d->trackedFeature);
                // A list sitting at the top never overwrites an offset remembered further down.
                if (current > 0.5 || remembered <= 0.5) m_workbench.list.persistListDocumentOffset(current, m_d->trackedFeature);
                m_d->trackedFeature = now;
                m_d->lastPinnedSessionRevision = m_workbench.state.featureSessionRevision();
                m_list->restoreDocumentOffsetWhenReady(m_workbench.list.listDocumentOffset(now));
            }
        }
        if (change.property == WorkspacePublishedProperty::rows) {
            const bool hasRows = !m_workbench.state.rows().empty();
            if (hasRows && !m_d->hadRows) {
                m_list->setViewportResetToken(++m_d->viewportResetToken);
                m_list->restoreDocumentOffsetWhenReady(m_workbench.list.listDocumentOffset(m_workbench.state.selectedFeature()));
            }
            m_d->hadRows = hasRows;
            if (const std::size_t count = m_workbench.state.rows().size(); count != m_d->rowCount) {
                m_d->rowCount = count;
                if (m_d->lastPinnedSessionRevision == m_workbench.state.featureSessionRevision()) {
                    m_list->pinShortDocumentToTopWhenReady();
                } else {
                    m_d->lastPinnedSessionRevision = m_workbench.state.featureSessionRevision();
                }
            }
        }
        refresh();
    });
    // The overlays: the notices part's toasts and progress, the imports' progress and count of
    // left-out items, and the extraction's and creation's progress and results.
    const auto refreshOn = [this](WorkspacePropertySet shown) {
        return [this, shown](const WorkspacePropertyChange& change) {
            if (change.phase == WorkspaceChangePhase::didChange && shown.contains(change.property)) refresh();
        };
    };
    m_partObservations.push_back(m_workbench.notices.observe(refreshOn(
        {Property::successToast, Property::filenameValidationNoticeVisible, Property::filenameValidationNoticeMessage})));
    m_partObservations.push_back(
        m_workbench.imports.observe(refreshOn({Property::importProgress, Property::importFilterCount})));
    m_partObservations.push_back(m_workbench.extraction.observe(
        refreshOn({Property::extractionProgress, Property::extractionResultPresentation})));
    m_partObservations.push_back(m_workbench.creation.observe(refreshOn({Property::creationResultPresentation})));
    // A reorder released outside any drop target tells the user the order stayed as it was.
    connect(m_list, &WorkspaceTaskListView::rowDragEndedWithoutDrop, this, [this] {
        m_list->stopAutoScroll();
        m_workbench.list.cancelReorder();
    });
    refresh();
}

WorkspaceFileTableModel* FileCollectionView::fileTableModel() const { return m_d->tableModel; }

FileCollectionView::~FileCollectionView() {
    m_observation.reset();
    m_list->setDocumentOffsetChangeHandler({});
}

QWidget* FileCollectionView::importFilterToast() const { return m_d->filterToast; }
QWidget* FileCollectionView::filenameValidationToast() const { return m_d->validationToast; }

QWidget* FileCollectionView::importProgress() const {
    const auto presentation = m_workbench.notices.progressPresentation();
    if (!presentation || presentation->stage() != WorkspaceProgressStage::importing) return nullptr;
    return m_progressOverlay;
}

void FileCollectionView::setProgressOverlayFactory(OverlayFactory factory) {
    m_d->progressFactory = std::move(factory);
    delete m_progressOverlay;
    refresh();
}

void FileCollectionView::setSuccessToastFactory(OverlayFactory factory) {
    m_d->toastFactory = std::move(factory);
    delete m_successToast;
    refresh();
}

void FileCollectionView::setResultDialogFactory(OverlayFactory factory) {
    m_d->resultFactory = std::move(factory);
    retire(m_resultDialog);
    m_d->resultKey.clear();
    refresh();
}

WorkspaceDragOffer FileCollectionView::dragOffer(const QMimeData& data) {
    WorkspaceDragOffer offer;
    const QList<QUrl> urls = data.urls();
    offer.urls.reserve(static_cast<std::size_t>(urls.size()));
    for (const QUrl& url : urls) offer.urls.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    offer.carriesReorderRow = data.hasFormat(QString::fromLatin1(kWorkspaceReorderRowMimeType));
    return offer;
}

void FileCollectionView::setOverlayTransitionsEnabled(bool enabled) { m_d->transitions = enabled; }

void FileCollectionView::refresh() {
    const WorkspaceFeature feature = m_workbench.state.selectedFeature();
    const bool hasRows = !m_workbench.state.rows().empty();
    m_list->setVisible(hasRows && !workspaceShowsCreationEmptyState(feature, hasRows));

    const std::int64_t filtered = m_workbench.imports.importFilterCount();
    const bool reduceMotion = !m_d->transitions || designRuntimeTheme(this).reduceMotion;
    const WorkspaceOverlayTransitionTiming toastTiming = workspaceToastTransition(reduceMotion);
    const WorkspaceOverlayTransitionTiming progressTiming = workspaceProgressOverlayTransition(reduceMotion);
    showOrFadeOut(m_d->filterToast, filtered >= 1, m_d->filterToastShown, toastTiming);
    if (filtered >= 1) {
        m_d->filterToast->setText(importFilterText(filtered));
        m_d->filterToast->adjustSize();
    }
    const bool validation = m_workbench.notices.filenameValidationNoticeVisible();
    showOrFadeOut(m_d->validationToast, validation, m_d->validationToastShown, toastTiming);
    if (validation) {
        const QString message = QString::fromStdString(m_workbench.notices.filenameValidationNoticeMessage());
        // A line too wide for the box shrinks first; what still does not fit at the smallest size wraps.
        const double natural = QFontMetricsF(designFont(kWorkspaceValidationToastTextSize)).horizontalAdvance(message);
        m_d->validationToast->setFont(
            designFont(workspaceToastTextPixelSize(natural, m_d->validationToast->contentsRect().width())));
        m_d->validationToast->setText(message);
    }

    // The slots: made when their state appears, deleted when it goes.
    const auto progress = m_workbench.notices.progressPresentation();
    if (progress && !m_progressOverlay) {
        m_progressOverlay = m_d->progressFactory ? m_d->progressFactory(this)
                                                 : plainPlaceholder(this, "workspace-progress-overlay",
                                                                    QStringLiteral("进度"));
        workspaceFadeIn(m_progressOverlay, progressTiming);
    } else if (!progress && m_progressOverlay) {
        fadeOutAndDelete(m_progressOverlay, progressTiming);
    }
    if (progress && m_progressOverlay) {
        refreshSlot(m_progressOverlay);
        if (auto* label = qobject_cast<QLabel*>(m_progressOverlay.data());
            label && label->objectName() == QLatin1String("workspace-progress-overlay")) {
            QString text = QString::fromUtf8(progress->label().data(), static_cast<qsizetype>(progress->label().size()));
            if (const auto percent = progress->displayPercentage()) text += QStringLiteral(" %1%").arg(*percent);
            label->setText(text);
        }
    }

    const bool toast = m_workbench.notices.successToast().has_value();
    if (toast && !m_successToast) {
        m_successToast = m_d->toastFactory ? m_d->toastFactory(this)
                                           : plainPlaceholder(this, "workspace-success-toast", QStringLiteral("成功"));
        m_successToast->setAttribute(Qt::WA_TransparentForMouseEvents);
        workspaceFadeIn(m_successToast, toastTiming);
    } else if (!toast && m_successToast) {
        fadeOutAndDelete(m_successToast, toastTiming);
    } else if (toast && m_successToast) {
        refreshSlot(m_successToast);
    }

    // A result of another kind or with other figures replaces the dialog shown.
    std::string resultKey;
    if (const auto& result = m_workbench.extraction.extractionResultPresentation(); result && isExtractionFeature(feature)) {
        resultKey = "extraction:" + result->id();
    }
    if (const auto& result = m_workbench.creation.creationResultPresentation(); result && isCreationFeature(feature)) {
        resultKey = "creation:" + result->id();
    }
    if (resultKey != m_d->resultKey) {
        retire(m_resultDialog);
        m_d->resultKey = resultKey;
        if (!resultKey.empty()) {
            m_resultDialog = m_d->resultFactory ? m_d->resultFactory(this)
                                                : plainPlaceholder(this, "workspace-result-dialog",
                                                                   QStringLiteral("结果"));
            if (m_resultDialog) m_resultDialog->show();
        }
    }
    // Nothing else is repainted here: each widget repaints what changed of itself, and the area's
    // own background only changes with the theme.
    placeOverlays();
}

void FileCollectionView::placeOverlays() {
    const QPoint centre = rect().center();
    auto centreOn = [](QWidget* widget, QPoint point) {
        if (!widget) return;
        if (widget->size().isEmpty() || !widget->testAttribute(Qt::WA_Resized)) widget->adjustSize();
        widget->move(point.x() - widget->width() / 2, point.y() - widget->height() / 2);
    };
    centreOn(m_progressOverlay, centre);
    centreOn(m_d->filterToast, centre);
    centreOn(m_successToast, centre);
    centreOn(m_d->validationToast, centre);
    // Result dialogs sit half a toolbar row above the middle of the list area.
    centreOn(m_resultDialog, QPoint(centre.x(), centre.y() - 25));

    // The overlays lie above everything else, each above those before it here. A raise repaints
    // the widget, so one already in its place is left where it is.
    const std::array<QWidget*, 5> stack{m_progressOverlay.data(), m_d->filterToast, m_successToast.data(),
                                        m_d->validationToast, m_resultDialog.data()};
    for (std::size_t i = 0; i < stack.size(); ++i) {
        QWidget* widget = stack[i];
        if (!widget) continue;
        const QObjectList& siblings = children();
        bool covered = false;
        for (auto at = siblings.indexOf(widget) + 1; at < siblings.size() && !covered; ++at) {
            auto* above = qobject_cast<QWidget*>(siblings[at]);
            covered = above && !above->isHidden() && std::find(stack.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                                               stack.end(), above) == stack.end();
        }
        if (covered) widget->raise();
    }
}

void FileCollectionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

void FileCollectionView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The theme environment above announces a new theme through the palette it sets.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) refreshSlot(m_progressOverlay);
}

void FileCollectionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), designQColor(designRuntimeTheme(this).colors.surface));
}

WorkspaceDropSite FileCollectionView::dropSite() const {
    return {m_workbench.state, m_workbench.commands, m_workbench.imports};
}

// Drags hovering the area: acceptable ones light the drop highlight; refused ones never do, and
// those whose items are counted when dropped still let the drop land here.
void FileCollectionView::dragEnterEvent(QDragEnterEvent* event) {
    m_d->hovering = dragOffer(*event->mimeData());
    answerDrag(*event, *m_d->hovering, dropSite());
}

void FileCollectionView::dragMoveEvent(QDragMoveEvent* event) {
    if (!m_d->hovering) m_d->hovering = dragOffer(*event->mimeData());
    answerDrag(*event, *m_d->hovering, dropSite());
}

void FileCollectionView::dragLeaveEvent(QDragLeaveEvent* event) {
    m_d->hovering.reset();
    WorkspaceExternalFileDrop::setTargeted(dropSite(), false);
    event->accept();
}

void FileCollectionView::dropEvent(QDropEvent* event) {
    WorkspaceDragOffer offer = m_d->hovering ? std::move(*m_d->hovering) : dragOffer(*event->mimeData());
    m_d->hovering.reset();
    if (WorkspaceExternalFileDrop::receive(offer, dropSite())) {
        event->acceptProposedAction();
        return;
    }
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

} // namespace LQBatchRename
