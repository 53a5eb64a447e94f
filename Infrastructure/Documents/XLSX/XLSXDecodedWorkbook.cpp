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

XLSXDecodedValue XLSXDecodedValue::text(std::string value) { return XLSXDecodedValue(Storage{Text{std::move(value)}}); }
XLSXDecodedValue XLSXDecodedValue::number(XLSXDecimal value) { return XLSXDecodedValue(Storage{Number{value}}); }
XLSXDecodedValue XLSXDecodedValue::boolean(bool value) { return XLSXDecodedValue(Storage{Boolean{value}}); }
XLSXDecodedValue XLSXDecodedValue::date(XLSXInstant value) { return XLSXDecodedValue(Storage{Date{value}}); }
XLSXDecodedValue XLSXDecodedValue::formula(std::string formulaText) {
    return XLSXDecodedValue(Storage{Formula{std::move(formulaText)}});
}
XLSXDecodedValue XLSXDecodedValue::invalid(std::string reason) { return XLSXDecodedValue(Storage{Invalid{std::move(reason)}}); }

const std::string& XLSXDecodedValue::string() const {
    if (const auto* t = std::get_if<Text>(&m_storage)) return t->value;
    if (const auto* f = std::get_if<Formula>(&m_storage)) return f->value;
    const auto* i = std::get_if<Invalid>(&m_storage);
    assert(i && "string() needs a text, formula or invalid value");
    static const std::string empty;
    return i ? i->value : empty;
}

const XLSXDecimal& XLSXDecodedValue::number() const {
    const auto* n = std::get_if<Number>(&m_storage);
    assert(n && "number() needs a number value");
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
    return d ? d->value : XLSXInstant{};
}

} // namespace LQBatchRename::Infrastructure
