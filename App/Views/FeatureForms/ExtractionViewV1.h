#pragma once

#include "Features/Extraction/ExtractionViewModelV1.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace LQBatchRename {

class FeatureFormPicker;
class FeatureFormTextField;

// The extraction form of one source kind ("extraction-workspace-v1"), top to bottom: the title;
// "添加项目" with the item count; the group "提取内容" (the name, always on; the extension, for
// files only; path, creation time, modification time); the output name field, the format picker
// (150 wide; choosing a format rewrites the name's extension) and "选择位置"; the note about the
// old .xls format ("legacy-xls-unavailable"); the message (only while there is one); "预览" and
// "导出". "预览" needs items and plans at once; "导出" needs items and no export running. The form
// redraws on every change of the model and writes a value only when the user changed it.
class ExtractionViewV1 final : public QWidget {
public:
    ExtractionViewV1(std::shared_ptr<ExtractionViewModelV1> viewModel, std::string requestID,
                     std::function<void()> chooseSources, std::function<void()> chooseDestination,
                     QWidget* parent = nullptr);
    ~ExtractionViewV1() override;

    const std::shared_ptr<ExtractionViewModelV1>& viewModel() const { return m_viewModel; }
    const std::string& requestID() const { return m_requestID; }

private:
    void refresh();
    QCheckBox* addToggle(QGroupBox* group, const char* title, const char* name, bool (ExtractionViewModelV1::*read)() const,
                         void (ExtractionViewModelV1::*write)(bool));

    std::shared_ptr<ExtractionViewModelV1> m_viewModel;
    std::string m_requestID;
    std::function<void()> m_chooseSources;
    std::function<void()> m_chooseDestination;

    struct Toggle {
        QCheckBox* box;
        bool (ExtractionViewModelV1::*read)() const;
    };
    std::vector<Toggle> m_toggles;
    QLabel* m_sourceCount = nullptr;
    FeatureFormTextField* m_outputName = nullptr;
    FeatureFormPicker* m_formatPicker = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_previewButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    ExtractionViewModelV1::ObservationToken m_observation;
};

} // namespace LQBatchRename
