// Stand-ins for the task-list area and the external drop until their own sources land; removed at
// merge.

#include "App/Views/Workspace/FileCollectionView.h"
#include "App/Views/Workspace/WorkspaceExternalFileDrop.h"
#include "App/Views/Workspace/WorkspaceListDragTypes.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include <QMimeData>
#include <QUrl>

namespace LQBatchRename {

// Takes in files dragged from outside the list and passes their paths to the view model. dragOffer
// reduces Qt's mime data to URL strings and a reorder mark, classify turns these into one of three
// verdicts, and receive acts on it: it returns, reports the refused items, or sends the file URLs
// through importDroppedItems. Whether the area shows as a drop target is stored in the view model
// by setTargeted.
std::optional<std::string> WorkspaceExternalFileDrop::loadFileURL(std::string_view url) {
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())));
    if (!parsed.isLocalFile()) return std::nullopt;
    const QString path = parsed.toLocalFile();
    // Only paths that begin with a slash pass; one like C:/a gives no value.
    if (!path.startsWith(QLatin1Char('/'))) return std::nullopt;
    return path.toStdString();
}

// Looks at the prefix alone, so a URL can pass here and still fail in loadFileURL, which
// importDroppedItems then counts as unsupported.
bool WorkspaceExternalFileDrop::declaresFileURL(std::string_view url) { return url.substr(0, 5) == "file:"; }

WorkspaceDropVerdict WorkspaceExternalFileDrop::classify(const WorkspaceDragOffer& offer, WorkspaceFeature feature,
                                                         bool isBusy) {
    // Tested before the busy state, so creating folders or an empty offer stays silent even during
    // a run.
    if (feature == WorkspaceFeature::createFolders || offer.urls.empty()) return WorkspaceDropVerdict::refuseSilently;
    if (isBusy || offer.carriesReorderRow) return WorkspaceDropVerdict::refuseCounted;
    for (const auto& url : offer.urls) {
        // One file URL is enough to accept a mixed offer; receive sorts out the others.
        if (declaresFileURL(url)) return WorkspaceDropVerdict::accept;
    }
    return WorkspaceDropVerdict::refuseCounted;
}

WorkspaceDropVerdict WorkspaceExternalFileDrop::classify(const WorkspaceDragOffer& offer,
                                                         const MainWorkspaceViewModel& viewModel) {
    return classify(offer, viewModel.selectedFeature(), viewModel.isBusy());
}

bool WorkspaceExternalFileDrop::isTargeted(const MainWorkspaceViewModel& viewModel) {
    return viewModel.selectedFeature() != WorkspaceFeature::createFolders && viewModel.isDropTargeted();
}

void WorkspaceExternalFileDrop::setTargeted(MainWorkspaceViewModel& viewModel, bool value) {
    // Creating folders takes no drops, so a request to highlight is stored as false there.
    const bool stored = value && viewModel.selectedFeature() != WorkspaceFeature::createFolders;
    // Written only when it differs, as repeated drag moves would otherwise set the same value
    // again and again.
    if (viewModel.isDropTargeted() != stored) viewModel.setIsDropTargeted(stored);
}

bool WorkspaceExternalFileDrop::receive(const WorkspaceDragOffer& offer, MainWorkspaceViewModel& viewModel) {
    // Cleared before the verdict, so each way out leaves the highlight off.
    setTargeted(viewModel, false);
    switch (classify(offer, viewModel)) {
    case WorkspaceDropVerdict::refuseSilently: return false;
    case WorkspaceDropVerdict::refuseCounted:
        // A refused drop counts all its URLs, not just those that are no files.
        viewModel.reportFilteredImport(static_cast<std::int64_t>(offer.urls.size()));
        return false;
    case WorkspaceDropVerdict::accept: break;
    }
    std::vector<std::string> fileURLs;
    for (const auto& url : offer.urls) {
        if (declaresFileURL(url)) fileURLs.push_back(url);
    }
    viewModel.beginExternalDrop(static_cast<std::int64_t>(fileURLs.size()));
    // Five URLs with three files begin a drop of 3 and pass on 2 as unsupported. If one file URL
    // then yields no path, 3 are reported and two paths are added.
    importDroppedItems(fileURLs, static_cast<std::int64_t>(offer.urls.size() - fileURLs.size()), viewModel);
    return true;
}

void WorkspaceExternalFileDrop::importDroppedItems(const std::vector<std::string>& fileURLs,
                                                   std::int64_t unsupportedCount, MainWorkspaceViewModel& viewModel) {
    std::vector<std::string> paths;
    for (const auto& url : fileURLs) {
        if (auto path = loadFileURL(url)) paths.push_back(*path); else ++unsupportedCount;
    }
    if (unsupportedCount > 0) viewModel.reportFilteredImport(unsupportedCount);
    // Called even with no paths left, so the drop announced by beginExternalDrop is still followed
    // up.
    viewModel.addDroppedURLsWithProgress(std::move(paths));
}

struct FileCollectionView::Private {};

FileCollectionView::FileCollectionView(MainWorkspaceViewModel& viewModel, MainExecutor& executor,
                                       WorkspaceItemChooser&, WorkspaceFolderOpening&, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_executor(executor), m_d(std::make_unique<Private>()) {
    setObjectName(QStringLiteral("file-collection"));
    setAcceptDrops(true);
}
// Defined here, where Private is complete, as the unique_ptr needs the full type to delete it.
FileCollectionView::~FileCollectionView() = default;
QWidget* FileCollectionView::importProgress() const { return nullptr; }
QWidget* FileCollectionView::importFilterToast() const { return nullptr; }
QWidget* FileCollectionView::filenameValidationToast() const { return nullptr; }
void FileCollectionView::setProgressOverlayFactory(OverlayFactory) {}
void FileCollectionView::setSuccessToastFactory(OverlayFactory) {}
void FileCollectionView::setResultDialogFactory(OverlayFactory) {}

WorkspaceDragOffer FileCollectionView::dragOffer(const QMimeData& data) {
    WorkspaceDragOffer offer;
    // Fully encoded, so that loadFileURL can parse the string back to the same path: a "#" in a
    // file name stays "%23" and is not read as the start of a fragment.
    for (const QUrl& url : data.urls()) offer.urls.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    // Marks a row dragged within the list, which classify then refuses as an import.
    offer.carriesReorderRow = data.hasFormat(QString::fromLatin1(kWorkspaceReorderRowMimeType));
    return offer;
}

void FileCollectionView::dragEnterEvent(QDragEnterEvent* event) { QWidget::dragEnterEvent(event); }
void FileCollectionView::dragMoveEvent(QDragMoveEvent* event) { QWidget::dragMoveEvent(event); }
void FileCollectionView::dragLeaveEvent(QDragLeaveEvent* event) { QWidget::dragLeaveEvent(event); }
void FileCollectionView::dropEvent(QDropEvent* event) { QWidget::dropEvent(event); }
void FileCollectionView::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
void FileCollectionView::paintEvent(QPaintEvent* event) { QWidget::paintEvent(event); }
void FileCollectionView::refresh() {}
void FileCollectionView::placeOverlays() {}

} // namespace LQBatchRename

#include "moc_FileCollectionView.cpp"
