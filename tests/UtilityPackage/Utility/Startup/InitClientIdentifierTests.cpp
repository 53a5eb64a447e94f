/*
 * Checks how the start-up client makes its session and machine identifiers and gathers the machine
 * facts. Scripted random numbers, an in-memory defaults store and a temporary root folder replace
 * the real sources, so exact texts can be expected. A machine identifier is sought in the facts,
 * then in the stored value, and is generated last; later tests make the store fail and search the
 * recorded log for the identifiers used. A ScriptedRandom keeps its position between calls, so the
 * order of calls on one instance decides the characters drawn.
 */
#include "UtilityPackage/Utility/Startup/InitClient.h"

#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/KeyValueStoring.h"
#include "Packages/Support/SecureRandom.h"
#include "Packages/Support/UUID.h"
#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "support/FakeClock.h"
#include "support/RecordingLogSink.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Utility {
namespace {

using BatchRenameCore::JSONValue;
using Facts = UtilityHardwareInfo::Facts;

// Answers the scripted numbers in turn, then 36, 37, 38, ... so drawn characters read "0123456789abc...".
class ScriptedRandom final : public BatchRenameCore::RandomNumberSource {
public:
    explicit ScriptedRandom(std::vector<std::uint64_t> script = {}) : m_script(std::move(script)) {}
    std::uint64_t nextUInt64() override {
        if (m_next < m_script.size()) return m_script[m_next++];
        return m_counter++;
    }

private:
    std::vector<std::uint64_t> m_script;
    std::size_t m_next = 0;
    // Starting at 36 keeps the counter clear of 0 to 15, which randomAlphaNumeric draws again; 36
    // % 36 is 0, so the first character is '0', and 46 gives 'a'.
    std::uint64_t m_counter = 36;
};

// The standard user defaults in memory; reads and writes can be told to fail. A failed write
// reports the value it was given, as a careless store might.
class MemoryDefaults final : public LQBatchRename::Infrastructure::KeyValueStoring {
public:
    // Throws before looking, so an unreadable store is distinct from a missing key, which answers
    // nullopt.
    std::optional<JSONValue> value(std::string_view key) override {
        if (failReads) throw std::runtime_error("defaults unreadable");
        auto it = values.find(std::string(key));
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void setValue(std::string_view key, const JSONValue& value) override {
        // Counted before the failure, so `writes` also includes refused attempts and a 0 means
        // that no write was tried.
        ++writes;
        // The value in the error text is what lets NeverAppearsRawInTheLogs catch a handler that
        // logs the exception's message.
        if (failWrites) throw std::runtime_error("cannot write " + (value.isString() ? value.asString() : std::string()));
        values.insert_or_assign(std::string(key), value);
    }
    void removeValue(std::string_view key) override { values.erase(std::string(key)); }

    std::map<std::string, JSONValue> values;
    bool failReads = false;
    bool failWrites = false;
    int writes = 0;
};

// An empty text passes too, so the callers check the size as well.
bool isAlphabetText(const std::string& text) {
    return text.find_first_not_of(InitClient::randomAlphabet) == std::string::npos;
}

constexpr std::int64_t kNow = 1765700000000; // 13 digits

// ---- Session identifiers ----

struct SessionCase {
    const char* name;
    std::int64_t timestamp;
    // Absent means the whole random part is drawn; otherwise the text is lower-cased and filtered,
    // then cut or topped up.
    std::optional<std::string> randomValue;
    std::string expected; // with ScriptedRandom's drawn characters "0123..."
};

class MakeSessionId : public ::testing::TestWithParam<SessionCase> {};

TEST_P(MakeSessionId, IsTheTimestampThenALowerCaseRandomPart) {
    ScriptedRandom random;
    const std::string id = InitClient::makeSessionId(GetParam().timestamp, GetParam().randomValue, random);
    EXPECT_EQ(id, GetParam().expected);
}

// The whole identifier has 32 characters, so the random part fills what the timestamp leaves.
// "ABC-def_123" filters to abcdef123, 9 characters after 13 digits, and 10 are drawn; the
// timestamp 0 leaves 31 and -5 leaves 30. The names become test name suffixes, so they have to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, MakeSessionId,
    ::testing::Values(
        SessionCase{"SuppliedValueFilteredAndToppedUp", kNow, "ABC-def_123", "1765700000000abcdef1230123456789"},
        SessionCase{"LongValueCutToTheRest", kNow, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn",
                    "1765700000000abcdefghijklmnopqrs"},
        SessionCase{"PunctuationOnlyIsReplaced", kNow, "-_.,;:!?()[]{}<>/\\|@#", "17657000000000123456789abcdefghi"},
        SessionCase{"DrawnWhenAbsent", kNow, std::nullopt, "17657000000000123456789abcdefghi"},
        SessionCase{"ZeroTimestamp", 0, std::nullopt, "00123456789abcdefghijklmnopqrstu"},
        SessionCase{"MinusSignCounts", -5, std::nullopt, "-50123456789abcdefghijklmnopqrst"},
        SessionCase{"LettersAndNumbersBeyondTheAlphabetStay", kNow, "ÄÖ٣ x", "1765700000000äö٣x0123456789abcde"},
        // "İ" lower-cases to two scalars that make one character.
        SessionCase{"CountsCharactersNotScalars", kNow, "İ" + std::string(30, 'a'),
                    "1765700000000i\xcc\x87" + std::string(18, 'a')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InitClientSession, StartupKeepsATrimmedExistingIdentifierOrMakesANewOne) {
    ScriptedRandom random;
    EXPECT_EQ(InitClient::startupSessionId("  1765700000000abcdefghijklmnopqrs \n", kNow, std::nullopt, random),
              "1765700000000abcdefghijklmnopqrs");
    // The kept identifier above drew nothing, so the draws still begin at '0' here: 13 digits, the
    // supplied q and 18 drawn characters make 32.
    EXPECT_EQ(InitClient::startupSessionId(" \t\r\n ", kNow, std::string("q"), random),
              "1765700000000q0123456789abcdefgh");
}

TEST(InitClientSession, ATimestampComesFromTheClock) {
    LQBatchRename::Fakes::FakeClock clock; // 2026-03-01 08:00:00 UTC
    clock.advance(std::chrono::milliseconds(123));
    EXPECT_EQ(InitClient::timestampMilliseconds(clock), 1772352000123);
}

TEST(InitClientSession, RandomPartsAreDrawnWithoutBias) {
    ScriptedRandom random;
    // A count below 1 answers with no characters instead of wrapping to a huge size.
    EXPECT_EQ(InitClient::randomAlphaNumeric(0, random), "");
    EXPECT_EQ(InitClient::randomAlphaNumeric(-4, random), "");

    // The 16 numbers left over when 2^64 is split into 36 equal runs would favour the first
    // characters under a plain remainder: they are drawn again.
    ScriptedRandom leftover({3, 15, 36 + 5});
    // 3 and 15 are thrown away, and 41 % 36 = 5 gives '5'.
    EXPECT_EQ(InitClient::randomAlphaNumeric(1, leftover), "5");
    // The rejected numbers lie at the bottom, 0 to 15, so the largest number is accepted: (2^64 -
    // 1) % 36 = 15 gives 'f'.
    ScriptedRandom top({std::numeric_limits<std::uint64_t>::max()});
    EXPECT_EQ(InitClient::randomAlphaNumeric(1, top), "f");

    BatchRenameCore::SecureRandomNumberSource secure;
    const std::string drawn = InitClient::randomAlphaNumeric(19, secure);
    EXPECT_EQ(drawn.size(), 19u);
    EXPECT_TRUE(isAlphabetText(drawn)) << drawn;
    const std::string id = InitClient::makeSessionId(kNow, std::nullopt, secure);
    EXPECT_EQ(id.size(), 32u);
    EXPECT_TRUE(isAlphabetText(id)) << id;
}

// ---- Machine identifier ----

const std::string kDefaultKey = "velmora.utility.generated-machine-id.default";
const std::string kBundleKey = "velmora.utility.generated-machine-id.com.qm.lqbatchrename";
// The UUID made of the numbers 0x0123456789ABCDEF and 0xFEDCBA9876543210 with version 4 and its variant.
const std::string kScriptedUUID = "01234567-89AB-4DEF-BEDC-BA9876543210";

TEST(InitClientMachineID, TheMachineFactsIdentifierWinsAndNothingIsStored) {
    MemoryDefaults defaults;
    // A stored value is present so that the test shows precedence, not merely a lookup that found
    // nothing.
    defaults.values[kBundleKey] = JSONValue("STORED");
    ScriptedRandom random;
    EXPECT_EQ(InitClient::machineID({{"serial_number", " 40CD11D3-9024-DDA6-A0ED-BA4D1CF0D2E7\n"}},
                                    "com.qm.lqbatchrename", defaults, random),
              "40CD11D3-9024-DDA6-A0ED-BA4D1CF0D2E7");
    EXPECT_EQ(defaults.writes, 0);
}

TEST(InitClientMachineID, AGeneratedIdentifierIsStoredOnceAndReusedAfter) {
    MemoryDefaults defaults;
    // The first number fills the upper half of the UUID. Its CDEF becomes 4DEF for version 4, and
    // the second number's FEDC becomes BEDC for the variant bits.
    ScriptedRandom random({0x0123456789ABCDEFull, 0xFEDCBA9876543210ull});
    // A blank serial number counts as none; a blank bundle identifier names the "default" key.
    EXPECT_EQ(InitClient::machineID({{"serial_number", " \n"}}, "   ", defaults, random), kScriptedUUID);
    ASSERT_EQ(defaults.values.count(kDefaultKey), 1u);
    EXPECT_EQ(defaults.values.at(kDefaultKey), JSONValue(kScriptedUUID));
    // The script is used up by now, so a second generation would give another text; equality shows
    // that the stored one was read. Empty and blank bundle identifiers share one key.
    EXPECT_EQ(InitClient::machineID({}, "", defaults, random), kScriptedUUID);
    EXPECT_EQ(defaults.writes, 1);

    BatchRenameCore::SecureRandomNumberSource secure;
    // The space and tab around the bundle identifier are trimmed before the key is built, or
    // kBundleKey would be missing below.
    const std::string fresh = InitClient::machineID({}, " com.qm.lqbatchrename\t", defaults, secure);
    const std::optional<BatchRenameCore::UUID> parsed = BatchRenameCore::UUID::parse(fresh);
    ASSERT_TRUE(parsed.has_value()) << fresh;
    EXPECT_EQ(parsed->uuidString(), fresh); // canonical upper-case text
    EXPECT_EQ(defaults.values.at(kBundleKey), JSONValue(fresh));
}

struct StoredCase {
    const char* name;
    JSONValue stored;
    std::optional<std::string> kept; // answered as is; otherwise replaced by a new identifier
};

class StoredGeneratedIdentifier : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredGeneratedIdentifier, IsKeptTrimmedOrReplaced) {
    MemoryDefaults defaults;
    defaults.values[kBundleKey] = GetParam().stored;
    ScriptedRandom random({0x0123456789ABCDEFull, 0xFEDCBA9876543210ull});
    const std::string id = InitClient::machineID({}, "com.qm.lqbatchrename", defaults, random);
    if (GetParam().kept) {
        EXPECT_EQ(id, *GetParam().kept);
        // Trimming affects the answer only: the store keeps its untrimmed text.
        EXPECT_EQ(defaults.writes, 0);
    } else {
        EXPECT_EQ(id, kScriptedUUID);
        // Blank text, a number and null all count as no identifier and are overwritten.
        EXPECT_EQ(defaults.values.at(kBundleKey), JSONValue(kScriptedUUID));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StoredGeneratedIdentifier,
                         ::testing::Values(StoredCase{"TrimmedText", JSONValue(" machine-7 \n"), "machine-7"},
                                           StoredCase{"BlankText", JSONValue(" \t "), std::nullopt},
                                           StoredCase{"Number", JSONValue(42), std::nullopt},
                                           StoredCase{"Null", JSONValue(), std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InitClientMachineID, AnUnreadableStoreKeepsItsIdentifierAndAFailedWriteStillAnswers) {
    MemoryDefaults defaults;
    defaults.values[kBundleKey] = JSONValue("REMEMBERED");
    defaults.failReads = true;
    ScriptedRandom random({0x0123456789ABCDEFull, 0xFEDCBA9876543210ull});
    EXPECT_EQ(InitClient::machineID({}, "com.qm.lqbatchrename", defaults, random), kScriptedUUID);
    // A new identifier must not be written after a failed read: it would replace a stored one that
    // could not be seen, and the machine would change identity for good.
    EXPECT_EQ(defaults.writes, 0);
    defaults.failReads = false;
    EXPECT_EQ(InitClient::machineID({}, "com.qm.lqbatchrename", defaults, random), "REMEMBERED");

    MemoryDefaults refusing;
    refusing.failWrites = true;
    ScriptedRandom again({0x0123456789ABCDEFull, 0xFEDCBA9876543210ull});
    // The identifier is answered although it was not stored, so a later call may generate another.
    EXPECT_EQ(InitClient::machineID({}, "com.qm.lqbatchrename", refusing, again), kScriptedUUID);
}

// ---- Machine facts of a launch ----

class ScriptedProbe final : public UtilityHardwareSystemProbing {
public:
    // Empty until a test sets it, so each test decides whether the kernel answers.
    std::optional<UtilityKernelFacts> kernel;
    std::optional<UtilityKernelFacts> kernelFacts() override { return kernel; }
    std::optional<std::int64_t> logicalProcessorCount() override { return 4; }
};

const std::string kRawMachineId = "5f1e8c2a9b7d4e3f8a6c1b0d2e4f6a8c";
// HMAC-SHA-256 of kRawMachineId keyed with "com.qm.lqbatchrename" (Python's hmac), as an identifier.
const std::string kMachineDigest = "40CD11D3-9024-DDA6-A0ED-BA4D1CF0D2E7";

class MachineFolder {
public:
    // Lays out etc/machine-id under the temporary folder, which sources() hands over as the root.
    // The stream is a temporary, closed at the end of its statement, so the file is complete
    // before anything reads it.
    MachineFolder() {
        const std::filesystem::path etc = m_folder.path() + "/etc";
        std::filesystem::create_directories(etc);
        std::ofstream(etc / "machine-id") << kRawMachineId << "\n";
    }
    UtilityHardwareInfoSources sources() {
        return {LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared(), probe, display, m_folder.path()};
    }
    ScriptedProbe probe;
    NoDisplayMetrics display;

private:
    LQBatchRename::TestSupport::TemporaryFolder m_folder;
};

TEST(InitClientSystemInfo, AddsTheConfigurationsFactsAndTheHostName) {
    MachineFolder machine;
    machine.probe.kernel = UtilityKernelFacts{"Linux", "studio-pc", "6.1.0", "#1", "x86_64"};
    Facts facts = InitClient::systemInfo(TestSupport::validDirectConfiguration(), machine.sources());
    EXPECT_EQ(facts.at("environment"), "prod");
    EXPECT_EQ(facts.at("bundleIdentifier"), "com.qm.lqbatchrename");
    EXPECT_EQ(facts.at("distributionMode"), "directDistribution");
    EXPECT_EQ(facts.at("machine_name"), "studio-pc");
    EXPECT_EQ(facts.at("host_name"), "studio-pc");
    EXPECT_EQ(facts.at("serial_number"), kMachineDigest);
    EXPECT_EQ(facts.size(), 20u); // 15 facts, serial number, 3 from the configuration, host name

    facts = InitClient::systemInfo(TestSupport::validAppStoreConfiguration(), machine.sources());
    EXPECT_EQ(facts.at("distributionMode"), "appStore");
}

TEST(InitClientMachineID, NeverAppearsRawInTheLogs) {
    // Has to exist before the first identifier is handled, as messages logged earlier would escape
    // the search.
    LQBatchRename::Fakes::ScopedRecordingLog log;
    MachineFolder machine;
    machine.probe.kernel = UtilityKernelFacts{"Linux", "studio-pc", "6.1.0", "#1", "x86_64"};
    std::vector<std::string> identifiers{kRawMachineId};

    const Facts facts = InitClient::systemInfo(TestSupport::validDirectConfiguration(), machine.sources());
    MemoryDefaults defaults;
    // One source serves all calls: each generated identifier uses two further numbers, so the
    // three generated texts differ and each is searched for.
    ScriptedRandom random;
    identifiers.push_back(InitClient::machineID(facts, "com.qm.lqbatchrename", defaults, random));
    identifiers.push_back(InitClient::machineID({}, "com.qm.lqbatchrename", defaults, random)); // generated
    identifiers.push_back(InitClient::machineID({}, "com.qm.lqbatchrename", defaults, random)); // stored
    // From here the stored identifier cannot be read, so another kind of answer, generated but not
    // stored, joins the list.
    defaults.failReads = true;
    identifiers.push_back(InitClient::machineID({}, "com.qm.lqbatchrename", defaults, random));
    MemoryDefaults refusing;
    refusing.failWrites = true; // its error text carries the identifier it was given
    identifiers.push_back(InitClient::machineID({}, "com.qm.lqbatchrename", refusing, random));

    EXPECT_EQ(identifiers[1], kMachineDigest);
    const std::vector<std::string> messages = log.messages();
    // Without this check the loop below would pass on an empty log.
    ASSERT_GE(messages.size(), 2u); // both store failures are reported
    for (const std::string& message : messages) {
        for (const std::string& identifier : identifiers) {
            EXPECT_EQ(message.find(identifier), std::string::npos) << message;
        }
    }
}

} // namespace
} // namespace Utility
