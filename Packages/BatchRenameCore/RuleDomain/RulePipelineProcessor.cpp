/*
 * Turns one item's input name into its new name. Each call builds a short-lived Run that holds the
 * base name and the extension as two strings, rewrites them step by step and records both after
 * each step. The steps build on one another, so their order is part of the result. Rules that
 * cannot be applied hand their part back unchanged, and regular expressions that were cut short
 * are collected on the side. The processor itself holds only shared helpers, which is what lets
 * its const methods serve many rows.
 */
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineProcessor.h"

#include "Packages/BatchRenameCore/RuleDomain/PinnedWindowsChineseConverter.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineCache.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTextOperations.h"

#include <utility>
#include <vector>

namespace BatchRenameCore {

namespace {

// Tells edit() which half of the name it is working on; only an imported name treats the two
// differently.
enum class Part { base, extension };

// The working state of one run.
class Run {
public:
    // The references and the time-out pointer are kept, not copied, so what they refer to has to
    // outlive the Run. A null `timeOuts` means that no time-out is remembered between rows.
    Run(const ChineseConverting& converter, RulePipelineCache& cache, RulePatternMatching& patterns,
        RulePatternTimeOuts* timeOuts, const RuleInput& input, RuleDate currentDate, const RuleTimeZone& timeZone)
        : m_converter(converter), m_cache(cache), m_patterns(patterns), m_timeOuts(timeOuts), m_input(input),
          m_currentDate(currentDate), m_timeZone(timeZone),
          m_base(input.baseName), m_extension(input.extensionName), m_isDirectory(input.isDirectory) {
        if (m_isDirectory) {
            // A folder's whole name is its base name: only the base-name rules apply to it.
            if (!m_extension.empty()) m_base += "." + m_extension;
            // With the extension now part of the base, "my.folder" is edited as one text, and
            // composed() adds no second dot.
            m_extension.clear();
        }
        // Taken after the folder's name was joined and before any rule ran, so it is the text
        // protectEmptyName() falls back to.
        m_restore = m_base;
        // One snapshot for each of the fourteen stages; finish() has to stay in step with this
        // number.
        m_stages.reserve(14);
    }

    // Runs the whole pipeline once. It moves the working strings and lists into the result, so a
    // Run cannot be used a second time. Steps that do not apply, such as the extension steps of a
    // folder, still take their snapshot, so the stage list has the same length and order for every
    // item.
    RulePipelineResult finish(const RenameRulePipeline& pipeline) {
        const NameRuleSet& rb = pipeline.baseName;
        const NameRuleSet& re = pipeline.extensionName;

        m_base = edit(rb.edit, m_base, Part::base, RulePipelineStage::baseEdit);
        snapshot(RulePipelineStage::baseEdit);
        m_base = RuleText::swapBaseName(m_base, rb.swapSeparator);
        snapshot(RulePipelineStage::baseSwap);
        // Pinyin comes before the sequence step, so text that step adds is not turned into pinyin.
        // The traditional and simplified conversions come after it and do reach the added text.
        if (rb.chineseConversion == ChineseConversion::pinyin) m_base = m_converter.pinyin(m_base);
        snapshot(RulePipelineStage::basePinyin);
        m_base = sequence(rb.sequence, m_base);
        snapshot(RulePipelineStage::baseSequence);

        if (!m_isDirectory) m_extension = edit(re.edit, m_extension, Part::extension, RulePipelineStage::extensionEdit);
        snapshot(RulePipelineStage::extensionEdit);
        if (!m_isDirectory) m_extension = RuleText::swapExtension(m_extension, re.swapSeparator);
        snapshot(RulePipelineStage::extensionSwap);
        if (!m_isDirectory && re.chineseConversion == ChineseConversion::pinyin) {
            m_extension = m_converter.pinyin(m_extension);
        }
        snapshot(RulePipelineStage::extensionPinyin);
        if (!m_isDirectory) m_extension = sequence(re.sequence, m_extension);
        snapshot(RulePipelineStage::extensionSequence);

        // This has to follow every step that can empty a part and precede script and case
        // conversion, so a restored name still goes through those two.
        protectEmptyName();
        snapshot(RulePipelineStage::emptyNameProtection);

        m_base = convertScript(rb.chineseConversion, m_base);
        snapshot(RulePipelineStage::baseChineseConversion);
        if (!m_isDirectory) m_extension = convertScript(re.chineseConversion, m_extension);
        snapshot(RulePipelineStage::extensionChineseConversion);

        m_base = wordCase(rb.wordCase, m_base, RulePipelineStage::baseWordCase);
        snapshot(RulePipelineStage::baseWordCase);
        if (!m_isDirectory) m_extension = wordCase(re.wordCase, m_extension, RulePipelineStage::extensionWordCase);
        snapshot(RulePipelineStage::extensionWordCase);

        snapshot(RulePipelineStage::finalComposition);
        // Has to be built before the return statement, which moves both parts away.
        std::string finalName = composed();
        return RulePipelineResult(std::move(m_base), std::move(m_extension), std::move(finalName),
                                  std::move(m_stages), std::move(m_timedOut));
    }

private:
    // An empty extension gives no dot: "a" and "" make "a", not "a.". An empty base does keep it:
    // "" and "txt" make ".txt".
    std::string composed() const {
        if (m_isDirectory || m_extension.empty()) return m_base;
        return m_base + "." + m_extension;
    }

    void snapshot(RulePipelineStage stage) { m_stages.push_back({stage, m_base, m_extension, composed()}); }

    // Applies the one edit the rule holds and returns the new part. `stage` is only needed to
    // report a regular expression that timed out.
    std::string edit(const NameEdit& rule, const std::string& part, Part which, RulePipelineStage stage) {
        return std::visit(
            [&](const auto& e) -> std::string {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, NameEdit::Insert>) {
                    return RuleText::insert(part, e.text, e.position);
                } else if constexpr (std::is_same_v<E, NameEdit::ReplaceAll>) {
                    // The old part is dropped entirely; an empty `with` empties it, which
                    // protectEmptyName() deals with later.
                    return e.with;
                } else if constexpr (std::is_same_v<E, NameEdit::ReplaceMatches>) {
                    return RuleText::replaceLiteral(part, e.pattern, e.with);
                } else if constexpr (std::is_same_v<E, NameEdit::Delete>) {
                    return RuleText::deleteRange(part, e.offset, e.length, e.fromEnd);
                } else if constexpr (std::is_same_v<E, NameEdit::DeleteMatches>) {
                    // Deleting is replacing with nothing, so it finds the same matches as
                    // ReplaceMatches does.
                    return RuleText::replaceLiteral(part, e.text, {});
                } else if constexpr (std::is_same_v<E, NameEdit::DeleteRegularExpression>) {
                    return removeMatches(e.pattern, part, stage);
                } else if constexpr (std::is_same_v<E, NameEdit::Imported>) {
                    // An imported name replaces the base only; as an extension rule it changes
                    // nothing.
                    return which == Part::base ? importedBaseName() : part;
                } else {
                    return part;
                }
            },
            rule.value);
    }

    // The imported name as the base name. A name listed with the item's own extension (as an
    // extraction with extensions writes it) is given that extension once, not twice.
    std::string importedBaseName() const {
        // The comparison uses the extension as it came in, not one a rule has changed, and it is
        // exact to the byte. With extension "txt", "report.txt" has its dot at 10 - 3 - 1 = 6 and
        // gives "report", while "report.TXT" is kept whole.
        const std::string& name = m_input.importedBaseName;
        const std::string& extension = m_input.extensionName;
        // The length test keeps the subtraction below from wrapping around, and it keeps ".txt"
        // whole rather than reducing it to an empty base.
        if (m_isDirectory || extension.empty() || name.size() <= extension.size() + 1) return name;
        const std::size_t dot = name.size() - extension.size() - 1;
        if (name[dot] != '.' || name.compare(dot + 1, std::string::npos, extension) != 0) return name;
        return name.substr(0, dot);
    }

    // A pattern that already timed out in this batch is not run again: the part stays as it is and
    // the stage counts as timed out.
    std::string removeMatches(const std::string& pattern, const std::string& part, RulePipelineStage stage) {
        // The lookup is by pattern text alone, so a pattern that timed out in the base rule is
        // also skipped in the extension rule of the same row.
        if (m_timeOuts && m_timeOuts->contains(pattern)) {
            m_timedOut.push_back(stage);
            return part;
        }
        auto outcome = m_patterns.removeMatches(pattern, part);
        if (!outcome) return part; // does not compile: unchanged, nothing reported
        if (outcome->abandoned) {
            m_timedOut.push_back(stage);
            // Only an abandoned run is remembered; a pattern that does not compile is asked for
            // again on the next row.
            if (m_timeOuts) m_timeOuts->insert(pattern);
            return part;
        }
        return std::move(outcome->text);
    }

    // Makes the sequence text and lets RuleText::place() combine it with the part. The value comes
    // ready in the rule: nothing here counts rows, so the caller has to supply a pipeline with the
    // right value for each row.
    std::string sequence(const SequenceRule& rule, const std::string& part) {
        return std::visit(
            [&](const auto& s) -> std::string {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, SequenceRule::Number>) {
                    // The value is passed beside its text so that pad() can put the zeros after a
                    // minus sign: 7 at width 3 gives "007", -7 gives "-007".
                    const std::string text = RuleText::pad(std::to_string(s.value), s.value, s.minimumWidth);
                    return RuleText::place(text, part, s.placement);
                } else if constexpr (std::is_same_v<S, SequenceRule::Alphabet>) {
                    const std::string text = RuleText::pad(RuleText::alphabet(s.value), s.value, s.minimumWidth);
                    return RuleText::place(text, part, s.placement);
                } else if constexpr (std::is_same_v<S, SequenceRule::Random>) {
                    return RuleText::place(s.text, part, s.placement);
                } else if constexpr (std::is_same_v<S, SequenceRule::Date>) {
                    const std::optional<RuleDate> date = s.source == RuleDateSource::current    ? m_currentDate
                                                         : s.source == RuleDateSource::creation ? m_input.creationDate
                                                                                                : m_input.modificationDate;
                    // An item without the chosen date keeps its part, even where the placement
                    // would have replaced it.
                    if (!date) return part;
                    const auto text = m_cache.formatDate(*date, s.format, m_timeZone);
                    if (!text) return part;
                    return RuleText::place(*text, part, s.placement);
                } else {
                    return part;
                }
            },
            rule.value);
    }

    // Trailing spaces go, and a name part the rules emptied gets its input back. For a file with an
    // extension the base is neither trimmed nor tested: the name may become ".ext".
    void protectEmptyName() {
        const auto trim = [this](const std::string& text) {
            RuleText::RegexOutcome outcome = RuleText::trimTrailingSpaces(text);
            if (outcome.abandoned) m_timedOut.push_back(RulePipelineStage::emptyNameProtection);
            return std::move(outcome.text);
        };
        if (m_isDirectory) {
            m_base = trim(m_base);
            if (m_base.empty()) m_base = m_restore;
            return;
        }
        m_extension = trim(m_extension);
        // A remaining extension ends the check here, so a base of spaces is left as it is.
        if (!m_extension.empty()) return;
        m_base = trim(m_base);
        // Only the base comes back: if the rules empty both parts of "a.txt", the name becomes
        // "a".
        if (m_base.empty()) m_base = m_restore;
    }

    // Handles the two script conversions that run late. Pinyin falls through to the unchanged part
    // because finish() has already applied it in its own earlier stage.
    std::string convertScript(ChineseConversion conversion, const std::string& part) const {
        switch (conversion) {
        case ChineseConversion::traditional: return m_converter.traditional(part);
        case ChineseConversion::simplified: return m_converter.simplified(part);
        case ChineseConversion::none:
        case ChineseConversion::pinyin: break;
        }
        return part;
    }

    std::string wordCase(WordCaseRule rule, const std::string& part, RulePipelineStage stage) {
        if (rule == WordCaseRule::none) return part;
        RuleText::RegexOutcome outcome = RuleText::applyWordCase(rule, part);
        // An abandoned run is reported, and the text it returns is the part as it was.
        if (outcome.abandoned) m_timedOut.push_back(stage);
        return std::move(outcome.text);
    }

    const ChineseConverting& m_converter;
    RulePipelineCache& m_cache;
    RulePatternMatching& m_patterns;
    RulePatternTimeOuts* m_timeOuts;
    const RuleInput& m_input;
    const RuleDate m_currentDate;
    const RuleTimeZone& m_timeZone;
    std::string m_base;
    std::string m_extension;
    // The base name before any rule, with a folder's dotted tail included.
    std::string m_restore;
    const bool m_isDirectory;
    std::vector<RuleStageSnapshot> m_stages;
    // Stages are added in the order they run.
    std::vector<RulePipelineStage> m_timedOut;
};

} // namespace

RulePipelineProcessor::RulePipelineProcessor() : RulePipelineProcessor(nullptr) {}

RulePipelineProcessor::RulePipelineProcessor(std::shared_ptr<const ChineseConverting> chineseConverter)
    : RulePipelineProcessor(std::move(chineseConverter), nullptr) {}

// The constructor the other two end in. m_cache is declared before m_patternMatcher and so is
// ready when the fallback shares it. With a matcher from outside, the cache still serves the date
// formatters.
RulePipelineProcessor::RulePipelineProcessor(std::shared_ptr<const ChineseConverting> chineseConverter,
                                             std::shared_ptr<RulePatternMatching> patternMatcher)
    : m_chineseConverter(chineseConverter ? std::move(chineseConverter)
                                          : std::make_shared<const PinnedWindowsChineseConverter>()),
      m_cache(std::make_shared<RulePipelineCache>()),
      m_patternMatcher(patternMatcher ? std::move(patternMatcher) : std::shared_ptr<RulePatternMatching>(m_cache)) {}

RulePipelineResult RulePipelineProcessor::process(const RuleInput& input, const RenameRulePipeline& pipeline,
                                                  RuleDate currentDate, const RuleTimeZone& timeZone) const {
    return run(input, pipeline, currentDate, timeZone, nullptr);
}

RulePipelineResult RulePipelineProcessor::process(const RuleInput& input, const RenameRulePipeline& pipeline,
                                                  RuleDate currentDate, const RuleTimeZone& timeZone,
                                                  RulePatternTimeOuts& timeOuts) const {
    return run(input, pipeline, currentDate, timeZone, &timeOuts);
}

RulePipelineResult RulePipelineProcessor::run(const RuleInput& input, const RenameRulePipeline& pipeline,
                                              RuleDate currentDate, const RuleTimeZone& timeZone,
                                              RulePatternTimeOuts* timeOuts) const {
    // A fresh Run for every call keeps the working state off the processor, so calls on several
    // threads do not share it.
    return Run(*m_chineseConverter, *m_cache, *m_patternMatcher, timeOuts, input, currentDate, timeZone).finish(pipeline);
}

} // namespace BatchRenameCore
