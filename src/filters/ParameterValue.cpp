/*
 * Converts each kind of value into the other kinds it can be read as: numbers and booleans convert
 * into each other, while lists and texts read back only as themselves and otherwise as 0, false or
 * empty. description() builds on these accessors and on one number formatter.
 */
#include "filters/ParameterValue.h"

#include <cmath>
#include <cstdio>

namespace aurovel {

namespace {

std::string numberText(double value)
{
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // %g honours the locale's decimal point; replace whatever came out by '.'.
    char text[48];
    // Nine significant digits with trailing zeros dropped: 0.1 gives "0.1", 1.0 / 3 gives
    // "0.333333333" and 1e20 gives "1e+20", all well within 48 bytes.
    std::snprintf(text, sizeof text, "%.9g", value);
    std::string s(text);
    // Under a locale with a decimal comma, "0,5" becomes "0.5".
    for (char& c : s)
        if (c == ',') c = '.';
    return s;
}

} // namespace

double ParameterValue::number() const
{
    if (const double* d = std::get_if<double>(&mValue)) return *d;
    if (const bool* b = std::get_if<bool>(&mValue)) return *b ? 1.0 : 0.0;
    return 0.0;
}

bool ParameterValue::boolean() const
{
    if (const bool* b = std::get_if<bool>(&mValue)) return *b;
    if (const double* d = std::get_if<double>(&mValue)) return *d != 0.0;
    return false;
}

const std::vector<double>& ParameterValue::list() const
{
    // A function-local static, so the returned reference stays valid when the value is of another
    // kind; every such caller shares this one empty list.
    static const std::vector<double> empty;
    const auto* l = std::get_if<std::vector<double>>(&mValue);
    return l ? *l : empty;
}

const std::string& ParameterValue::text() const
{
    static const std::string empty;
    const auto* t = std::get_if<std::string>(&mValue);
    return t ? *t : empty;
}

std::string ParameterValue::description() const
{
    switch (kind()) {
    case Kind::Number:
        return numberText(number());
    case Kind::Boolean:
        return boolean() ? "true" : "false";
    case Kind::List: {
        std::string s = "[";
        const auto& l = list();
        for (size_t i = 0; i < l.size(); ++i) {
            if (i > 0) s += ", ";
            s += numberText(l[i]);
        }
        return s + "]";
    }
    case Kind::Text:
        return "\"" + text() + "\"";
    }
    return {};
}

} // namespace aurovel
