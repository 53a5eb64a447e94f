/*
 * Puts the intake behind the port the delegate drives: calls pass straight through, the receiver
 * shares ownership of the intake, and a null intake gives a null receiver, which is why the
 * forwarding methods can use their pointer without checking it.
 */
#include "App/Shared/Host/LQBatchRenameAppDelegate.h"
#include "App/Shared/Host/LQBatchRenameFinderIntake.h"

#include <utility>

namespace LQBatchRename {

namespace {

class IntakeReceiver final : public FinderCommandReceiving {
public:
    explicit IntakeReceiver(std::shared_ptr<LQBatchRenameFinderIntake> intake) : m_intake(std::move(intake)) {}

    void openURLs(const std::vector<std::string>& urls) override { m_intake->openURLs(urls); }
    void setReady() override { m_intake->setReady(); }
    void consumeLatestFinderHandoff() override { m_intake->consumeLatestFinderHandoff(); }

private:
    std::shared_ptr<LQBatchRenameFinderIntake> m_intake;
};

} // namespace

std::shared_ptr<FinderCommandReceiving> finderCommandReceiver(std::shared_ptr<LQBatchRenameFinderIntake> intake) {
    if (!intake) return nullptr;
    return std::make_shared<IntakeReceiver>(std::move(intake));
}

} // namespace LQBatchRename
