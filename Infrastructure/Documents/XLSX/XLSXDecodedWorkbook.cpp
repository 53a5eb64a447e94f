/*
 * Builds and reads the tagged values that decoded cells hold, and writes instants as ISO 8601
 * text. Each factory wraps its payload in one alternative of the variant, and the accessors look
 * for that alternative again. Text has two alternatives, own and shared, which equality and
 * string() treat as one kind.
 */
#include "Infrastructure/Documents/XLSX/XLSXDecodedWorkbook.h"

#include "Infrastructure/Documents/XLSX/XLSXCalendar.h"

#include <cassert>

namespace LQBatchRename::Infrastructure {

std::string XLSXInstant::iso8601InternetDateTime() const {
    const auto civil = XLSXCalendar::civilFromSeconds(secondsSince1970);
    if (!civil) return {};
    return XLSXCalendar::formatDate(*civil) + "T" + XLSXCalendar::formatTime(*civil) + "Z";
}

std::string XLSXInstant::iso8601FullDate() const {
    const auto civil = XLSXCalendar::civilFromSeconds(secondsSince1970);
    if (!civil) return {};
    return XLSXCalendar::formatDate(*civil);
}

namespace {

std::shared_ptr<const std::string> sharedCopy(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

// The reason code, held once for every invalid value that carries it.
std::shared_ptr<const std::string> sharedReason(std::string reason) {
    // Built on the first call and kept for the life of the program, so an invalid value with a
    // known code only takes another reference.
    static const std::shared_ptr<const std::string> codes[] = {
        sharedCopy(XLSXDecodedValue::invalidSharedStringIndex), sharedCopy(XLSXDecodedValue::invalidBoolean),
        sharedCopy(XLSXDecodedValue::invalidCellError), sharedCopy(XLSXDecodedValue::invalidDate)};
    for (const auto& code : codes) {
        if (*code == reason) return code;
    }
    // Any other reason gets a string of its own on each call.
    return sharedCopy(std::move(reason));
}

} // namespace

XLSXDecodedValue XLSXDecodedValue::text(std::string value) { return XLSXDecodedValue(Storage{Text{std::move(value)}}); }
XLSXDecodedValue XLSXDecodedValue::text(std::shared_ptr<const std::string> value) {
    assert(value && "a shared text is never null");
    // The inner braces fill the SharedString base of SharedText.
    return XLSXDecodedValue(Storage{SharedText{{std::move(value)}}});
}
XLSXDecodedValue XLSXDecodedValue::number(XLSXDecimal value) { return XLSXDecodedValue(Storage{Number{value}}); }
XLSXDecodedValue XLSXDecodedValue::boolean(bool value) { return XLSXDecodedValue(Storage{Boolean{value}}); }
XLSXDecodedValue XLSXDecodedValue::date(XLSXInstant value) { return XLSXDecodedValue(Storage{Date{value}}); }
XLSXDecodedValue XLSXDecodedValue::formula(std::string formulaText) {
    return XLSXDecodedValue(Storage{Formula{std::move(formulaText)}});
}
XLSXDecodedValue XLSXDecodedValue::invalid(std::string reason) {
    return XLSXDecodedValue(Storage{Invalid{{sharedReason(std::move(reason))}}});
}

bool operator==(const XLSXDecodedValue& a, const XLSXDecodedValue& b) {
    // Different indexes that are both text mean one own and one shared string. The variant's own
    // comparison calls different alternatives unequal, so the contents are compared here first.
    if (a.m_storage.index() != b.m_storage.index() && a.kind() == XLSXDecodedValue::Kind::text &&
        b.kind() == XLSXDecodedValue::Kind::text) {
        return a.string() == b.string();
    }
    return a.m_storage == b.m_storage;
}

const std::string& XLSXDecodedValue::SharedString::text() const {
    static const std::string empty;
    // The pointer is null after a move, since the factories store a non-null one.
    return value ? *value : empty;
}

const std::string& XLSXDecodedValue::string() const {
    if (const auto* t = std::get_if<Text>(&m_storage)) return t->value;
    if (const auto* s = std::get_if<SharedText>(&m_storage)) return s->text();
    if (const auto* f = std::get_if<Formula>(&m_storage)) return f->value;
    const auto* i = std::get_if<Invalid>(&m_storage);
    assert(i && "string() needs a text, formula or invalid value");
    // Where asserts are compiled out, a wrong kind reads as empty. The result is a reference, so
    // the fallback has to be static to outlive the call.
    static const std::string empty;
    return i ? i->text() : empty;
}

const XLSXDecimal& XLSXDecodedValue::number() const {
    const auto* n = std::get_if<Number>(&m_storage);
    assert(n && "number() needs a number value");
    // Static for the same reason as the empty string in string(): the caller receives a reference
    // to it.
    static const XLSXDecimal zero;
    return n ? n->value : zero;
}

bool XLSXDecodedValue::boolean() const {
    const auto* b = std::get_if<Boolean>(&m_storage);
    assert(b && "boolean() needs a boolean value");
    return b && b->value;
}

XLSXInstant XLSXDecodedValue::date() const {
    const auto* d = std::get_if<Date>(&m_storage);
    assert(d && "date() needs a date value");
    // Without asserts, a wrong kind gives the 1970 epoch.
    return d ? d->value : XLSXInstant{};
}

} // namespace LQBatchRename::Infrastructure
