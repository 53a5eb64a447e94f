#include "UtilityPackage/Utility/Logs/ClientActionLogRuntimeFacts.h"
#include "UtilityPackage/Utility/Logs/ClientActionLogUploader.h"
#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"

#include <gtest/gtest.h>

namespace {

using Utility::ClientActionLogRuntimeFacts;
using Utility::ClientActionLogUploader;
using Utility::DoLoadInfoData;
using Utility::RuntimeStateClientActionLogFacts;
using Utility::UtilityRuntimeState;

// The uploader reads the runtime state as it is at each send: the user, the session, the launch
// information's "LoadUrl" settings (posting switched on by "logpost:1").
TEST(RuntimeStateClientActionLogFacts, ReadsTheStateAsItIsNow) {
    UtilityRuntimeState state;
    const RuntimeStateClientActionLogFacts reader(state);
    EXPECT_EQ(reader.currentFacts(), ClientActionLogRuntimeFacts{});
    EXPECT_FALSE(ClientActionLogUploader::shouldPostClientLogs(reader.currentFacts()));

    state.setUserId("u-7");
    state.setSessionId("s-1");
    state.setVersionInfo("1.0.0");
    state.setSystemInfo({{"system_ver", "Linux_6.1"}});
    DoLoadInfoData launch;
    launch.loadUrlRaw = "ad:0;logpost:1";
    state.setDoLoadInfo(launch);

    const ClientActionLogRuntimeFacts facts = reader.currentFacts();
    EXPECT_EQ(facts.userId, "u-7");
    EXPECT_EQ(facts.sessionId, "s-1");
    EXPECT_EQ(facts.versionInfo, "1.0.0");
    EXPECT_EQ(facts.systemInfo, (std::map<std::string, std::string>{{"system_ver", "Linux_6.1"}}));
    ASSERT_TRUE(facts.loadUrlItems.has_value());
    EXPECT_EQ(facts.loadUrlItems->at("logpost"), "1");
    EXPECT_TRUE(ClientActionLogUploader::shouldPostClientLogs(facts));
}

} // namespace
