#pragma once

#include "Features/Creation/Unreached/CreationViewModelV1.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QTableView;

namespace LQBatchRename {

class CreationPreviewListModel;
class FeatureFormPicker;
class FeatureFormStepper;
class FeatureFormTextField;

// The simple creation form ("creation-workspace-v1"), top to bottom: the title; the kind picker
// "类型"; the naming pattern field with the count stepper (1 to 10,000); the sequence-width stepper
// (1 to 12) with "选择位置" and, for kinds that need a template, "选择模板"; the preview list (only
// while there are preview items: final name and write policy per row, at least 160 high); the
// message (only while there is one); "预览" and "开始创建", both disabled while the model is busy.
// Every edit writes the whole draft back once; both actions use this form's request identifier.
// The form redraws on every change of the model and never keeps a value the model owns.
class CreationViewV1 final : public QWidget {
public:
    CreationViewV1(std::shared_ptr<CreationViewModelV1> viewModel, std::string requestID,
                   std::function<void()> chooseDestination, std::function<void()> chooseTemplate,
                   QWidget* parent = nullptr);
    ~CreationViewV1() override;

    const std::shared_ptr<CreationViewModelV1>& viewModel() const { return m_viewModel; }
    const std::string& requestID() const { return m_requestID; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh(const CreationViewModelChangeV1& change);
    void editDraft(const std::function<void(CreationDraftV1&)>& edit);

    std::shared_ptr<CreationViewModelV1> m_viewModel;
    std::string m_requestID;
    std::function<void()> m_chooseDestination;
    std::function<void()> m_chooseTemplate;

    QLabel* m_title = nullptr;
    FeatureFormPicker* m_kindPicker = nullptr;
    FeatureFormTextField* m_namingPattern = nullptr;
    FeatureFormStepper* m_count = nullptr;
    FeatureFormStepper* m_sequenceWidth = nullptr;
    QPushButton* m_chooseDestinationButton = nullptr;
    QPushButton* m_chooseTemplateButton = nullptr;
    CreationPreviewListModel* m_previewModel = nullptr;
    QTableView* m_previewList = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_previewButton = nullptr;
    QPushButton* m_executeButton = nullptr;
    CreationViewModelV1::ObservationToken m_observation;
};

} // namespace LQBatchRename
