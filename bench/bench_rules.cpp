// The rule pipeline names every row of a live preview and every item of a plan. BM_RulePipeline
// runs 10,000 mixed Latin and Chinese names through one realistic rule set per row (a regular
// expression that removes dates, pinyin, a number inserted in front, an insert into the
// extension) and reports the wall time per name. BM_RenameCommandDryRun runs the Debian "rename"
// tool in dry-run mode over 10,000 real files with the same regular expression, once per
// iteration, and reports its time per name and the ratio to the pipeline's.
// BM_RunawayPatternPreview names 10,000 rows under a regular expression that times out on some of
// them, once as one batch and once row by row.

#include "Packages/BatchRenameCore/RuleDomain/RulePipelineProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace BatchRenameCore;

namespace {

constexpr std::int64_t kNames = 10'000;
constexpr const char* kRenameTool = "/usr/bin/rename";

// Wall-clock nanoseconds per name of the last pipeline run; the ratio is taken against it.
double g_pipelineNanosecondsPerName = 0;

std::vector<RuleInput> makeInputs() {
    std::vector<RuleInput> inputs;
    inputs.reserve(kNames);
    for (std::int64_t i = 0; i < kNames; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 3) {
        case 0: inputs.push_back({"IMG_" + n + " 2023-05-06 旅行照片", "jpg", false, "", {}, {}}); break;
        case 1: inputs.push_back({"Quarterly report " + n + " 2021-11-30", "pdf", false, "", {}, {}}); break;
        default: inputs.push_back({"会议纪要 2022-01-15 第" + n + "次", "docx", false, "", {}, {}}); break;
        }
    }
    return inputs;
}

RenameRulePipeline makePipeline() {
    return RenameRulePipeline{
        NameRuleSet{.edit = NameEdit::deleteRegularExpression("\\d{4}-\\d{2}-\\d{2}"),
                    .chineseConversion = ChineseConversion::pinyin,
                    .sequence = SequenceRule::number(1, 5, SequencePlacement::insert(RulePosition::beginning()))},
        NameRuleSet{.edit = NameEdit::insert("v2.", RulePosition::beginning())}};
}

void BM_RulePipeline(benchmark::State& state) {
    const std::vector<RuleInput> inputs = makeInputs();
    const RenameRulePipeline pipeline = makePipeline();
    const RulePipelineProcessor processor; // the application's pinned converter
    const RuleDate now{std::chrono::milliseconds(1'683'353'000'000)};
    const RuleTimeZone zone{"Asia/Shanghai"};

    std::int64_t runs = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (std::int64_t i = 0; i < kNames; ++i) {
            // One pipeline per row, carrying that row's number, as the workspace and planners build them.
            RenameRulePipeline row = pipeline;
            row.baseName.sequence = *advancedSequenceRule(pipeline.baseName.sequence, i, 1);
            benchmark::DoNotOptimize(processor.process(inputs[static_cast<std::size_t>(i)], row, now, zone));
        }
        ++runs;
    }
    const auto elapsed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    g_pipelineNanosecondsPerName = elapsed / static_cast<double>(runs * kNames);
    state.SetItemsProcessed(state.iterations() * kNames);
    state.counters["ns_per_name"] = g_pipelineNanosecondsPerName;
}
BENCHMARK(BM_RulePipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

// A preview of 10,000 rows under a rule meant to remove "-draft" whose other branch backtracks
// without end on a long run of "a" (every fifth name has one). Argument 1 names the rows as one
// batch, as the planners do: the pattern is dropped after its first time-out. Argument 0 runs every
// row on its own, each runaway row costing a full time-out.
void BM_RunawayPatternPreview(benchmark::State& state) {
    const bool asBatch = state.range(0) == 1;
    std::vector<RuleInput> inputs;
    inputs.reserve(kNames);
    for (std::int64_t i = 0; i < kNames; ++i) {
        const std::string stem = i % 5 == 1 ? std::string(40, 'a') + "b" : "report " + std::to_string(i);
        inputs.push_back({stem + "-draft", "pdf", false, "", {}, {}});
    }
    const RenameRulePipeline pipeline{NameRuleSet{.edit = NameEdit::deleteRegularExpression("(a+)+$|-draft")}, {}};
    const RulePipelineProcessor processor;
    const RuleDate now{std::chrono::milliseconds(1'683'353'000'000)};
    const RuleTimeZone zone{"Asia/Shanghai"};
    for (auto _ : state) {
        RulePatternTimeOuts timeOuts;
        for (const RuleInput& input : inputs) {
            if (asBatch) {
                benchmark::DoNotOptimize(processor.process(input, pipeline, now, zone, timeOuts));
            } else {
                benchmark::DoNotOptimize(processor.process(input, pipeline, now, zone));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_RunawayPatternPreview)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs `rename -n` in `directory` over `names`, its output discarded; true when it exited with 0.
bool runRenameDryRun(const std::filesystem::path& directory, const std::vector<std::string>& names) {
    std::vector<char*> argv;
    std::string tool = kRenameTool;
    std::string dryRun = "-n";
    std::string expression = "s/\\d{4}-\\d{2}-\\d{2}//";
    std::string endOfOptions = "--";
    argv.push_back(tool.data());
    argv.push_back(dryRun.data());
    argv.push_back(expression.data());
    argv.push_back(endOfOptions.data());
    for (const std::string& name : names) argv.push_back(const_cast<char*>(name.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kRenameTool, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_RenameCommandDryRun(benchmark::State& state) {
    if (access(kRenameTool, X_OK) != 0) {
        state.SkipWithError("/usr/bin/rename is not installed (Debian package \"rename\")");
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "lqbr-bench-rules-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    const std::filesystem::path directory = pattern;
    std::vector<std::string> names;
    names.reserve(kNames);
    for (const RuleInput& input : makeInputs()) {
        names.push_back(input.baseName + "." + input.extensionName);
        std::FILE* file = std::fopen((directory / names.back()).c_str(), "wx");
        if (file != nullptr) std::fclose(file);
    }

    std::int64_t runs = 0;
    bool failed = false;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!runRenameDryRun(directory, names)) {
            failed = true;
            break;
        }
        ++runs;
    }
    const auto elapsed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    if (failed) {
        state.SkipWithError("rename -n failed");
        return;
    }
    const double perName = elapsed / static_cast<double>(runs * kNames);
    state.SetItemsProcessed(state.iterations() * kNames);
    state.counters["ns_per_name"] = perName;
    if (g_pipelineNanosecondsPerName > 0) state.counters["ratio_to_pipeline"] = perName / g_pipelineNanosecondsPerName;
}
BENCHMARK(BM_RenameCommandDryRun)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
