#include "Values.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace report {

namespace {

// Exponents beyond this are no numbers a report prints (and would make huge digit strings).
constexpr int MaxExponent = 400;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool ConsumePrefix(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

void StripLeadingZeros(TDecimal& value) {
  const size_t integerDigits = value.Digits.size() - static_cast<size_t>(value.Scale);
  size_t zeros = 0;
  while (zeros < integerDigits && zeros + 1 < value.Digits.size() && value.Digits[zeros] == '0') ++zeros;
  value.Digits.erase(0, zeros);
}

// Digits of the integer part, with "," every three from the right when `grouping`.
std::string GroupDigits(std::string_view digits, bool grouping) {
  if (!grouping || digits.size() <= 3) return std::string(digits);
  std::string out;
  const size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out.append(digits.substr(0, lead));
  for (size_t i = lead; i < digits.size(); i += 3) {
    out += ',';
    out.append(digits.substr(i, 3));
  }
  return out;
}

int DaysInMonth(int year, int month) {
  static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : Days[month - 1];
}

// Reads exactly `count` digits.
bool ReadDigits(std::string_view& text, size_t count, int& value) {
  if (text.size() < count) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!IsDigit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
  }
  text.remove_prefix(count);
  return true;
}

// One or two digits.
bool ReadShortNumber(std::string_view& text, int& value) {
  if (text.empty() || !IsDigit(text[0])) return false;
  const size_t count = text.size() > 1 && IsDigit(text[1]) ? 2 : 1;
  return ReadDigits(text, count, value);
}

}  // namespace

double TDecimal::ToDouble() const {
  std::string text;
  text.reserve(Digits.size() + 8);
  if (Negative) text += '-';
  text += Digits;
  text += 'e';
  text += std::to_string(-Scale);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

bool TDecimal::IsZero() const { return Digits.find_first_not_of('0') == std::string::npos; }

std::optional<TDecimal> ParseDecimal(std::string_view text) {
  text = TrimBlanks(text);
  TDecimal value;
  if (ConsumePrefix(text, "-")) {
    value.Negative = true;
  } else {
    ConsumePrefix(text, "+");
  }
  ConsumePrefix(text, "\xC2\xA5") || ConsumePrefix(text, "\xEF\xBF\xA5") || ConsumePrefix(text, "$");  // ¥ ￥ $
  bool percent = false;
  if (!text.empty() && text.back() == '%') {
    percent = true;
    text.remove_suffix(1);
  }

  std::string digits;
  size_t groupDigits = 0;  // digits since the last ","
  bool grouped = false;
  size_t at = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (IsDigit(c)) {
      digits += c;
      ++groupDigits;
    } else if (c == ',' && !digits.empty() && (grouped ? groupDigits == 3 : groupDigits <= 3)) {
      grouped = true;
      groupDigits = 0;
    } else {
      break;
    }
  }
  if (grouped && groupDigits != 3) return std::nullopt;
  int scale = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
      digits += text[at];
      ++scale;
    }
  }
  if (digits.empty()) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    int exponent = 0;
    const size_t start = at;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
      exponent = exponent * 10 + (text[at] - '0');
      if (exponent > MaxExponent) return std::nullopt;
    }
    if (at == start) return std::nullopt;
    scale += negative ? exponent : -exponent;
  }
  if (at != text.size()) return std::nullopt;
  if (percent) scale += 2;
  if (scale < 0) {
    digits.append(static_cast<size_t>(-scale), '0');
    scale = 0;
  }
  if (scale > MaxExponent + 64) return std::nullopt;
  value.Digits = std::move(digits);
  value.Scale = scale;
  StripLeadingZeros(value);
  return value;
}

std::optional<double> ParseNumber(std::string_view text) {
  const std::optional<TDecimal> value = ParseDecimal(text);
  if (!value) return std::nullopt;
  return value->ToDouble();
}

TDecimal DecimalOf(double value) {
  if (!std::isfinite(value)) return TDecimal{};
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", value);
  std::optional<TDecimal> decimal = ParseDecimal(text);
  return decimal ? *decimal : TDecimal{};
}

std::string FixedText(const TDecimal& value, int decimals, bool grouping) {
  if (decimals < 0) decimals = 0;
  std::string digits = value.Digits;
  int scale = value.Scale;
  // At least one integer digit, so rounding always keeps one.
  if (digits.size() <= static_cast<size_t>(scale)) digits.insert(0, static_cast<size_t>(scale) + 1 - digits.size(), '0');
  if (scale > decimals) {
    // Drop the extra digits; a first dropped digit of 5 or more rounds the magnitude up,
    // which is half away from zero for either sign.
    const size_t keep = digits.size() - static_cast<size_t>(scale - decimals);
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    scale = decimals;
    if (up) {
      size_t i = digits.size();
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {
        digits.insert(digits.begin(), '1');
      } else {
        ++digits[i - 1];
      }
    }
  }
  digits.append(static_cast<size_t>(decimals - scale), '0');
  // At least one integer digit.
  while (digits.size() < static_cast<size_t>(decimals) + 1) digits.insert(digits.begin(), '0');
  const std::string_view all(digits);
  const size_t integerDigits = all.size() - static_cast<size_t>(decimals);
  std::string_view integer = all.substr(0, integerDigits);
  while (integer.size() > 1 && integer.front() == '0') integer.remove_prefix(1);

  std::string out;
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  if (value.Negative && !zero) out += '-';
  out += GroupDigits(integer, grouping);
  if (decimals > 0) {
    out += '.';
    out.append(all.substr(integerDigits));
  }
  return out;
}

std::string GeneralNumberText(double value) {
  TDecimal decimal = DecimalOf(value);
  // Trailing zeros of the fraction say nothing.
  while (decimal.Scale > 0 && decimal.Digits.size() > 1 && decimal.Digits.back() == '0') {
    decimal.Digits.pop_back();
    --decimal.Scale;
  }
  return FixedText(decimal, decimal.Scale, false);
}

std::optional<TDateTimeValue> ParseDateTime(std::string_view text) {
  text = TrimBlanks(text);
  TDateTimeValue value;
  if (!ReadDigits(text, 4, value.Year)) return std::nullopt;
  if (!text.empty() && (text[0] == '-' || text[0] == '/' || text[0] == '.')) {
    const char separator = text[0];
    text.remove_prefix(1);
    if (!ReadShortNumber(text, value.Month) || text.empty() || text[0] != separator) return std::nullopt;
    text.remove_prefix(1);
    if (!ReadShortNumber(text, value.Day)) return std::nullopt;
  } else if (!ReadDigits(text, 2, value.Month) || !ReadDigits(text, 2, value.Day)) {
    return std::nullopt;
  }
  if (value.Year < 1 || value.Month < 1 || value.Month > 12 || value.Day < 1 ||
      value.Day > DaysInMonth(value.Year, value.Month))
    return std::nullopt;
  if (text.empty()) return value;
  if (text[0] != ' ' && text[0] != 'T') return std::nullopt;
  text = TrimBlanks(text.substr(1));
  if (!ReadShortNumber(text, value.Hour) || text.empty() || text[0] != ':') return std::nullopt;
  text.remove_prefix(1);
  if (!ReadDigits(text, 2, value.Minute)) return std::nullopt;
  if (!text.empty() && text[0] == ':') {
    text.remove_prefix(1);
    if (!ReadDigits(text, 2, value.Second)) return std::nullopt;
    if (!text.empty() && text[0] == '.') {
      text.remove_prefix(1);
      if (text.empty() || !IsDigit(text[0])) return std::nullopt;
      while (!text.empty() && IsDigit(text[0])) text.remove_prefix(1);
    }
  }
  if (value.Hour > 23 || value.Minute > 59 || value.Second > 59) return std::nullopt;
  // A zone: "Z" or an offset, which a printed date does not show.
  if (text == "Z") return value;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    text.remove_prefix(1);
    int hours = 0, minutes = 0;
    if (!ReadDigits(text, 2, hours)) return std::nullopt;
    if (!text.empty() && text[0] == ':') text.remove_prefix(1);
    if (!text.empty() && !ReadDigits(text, 2, minutes)) return std::nullopt;
  }
  return text.empty() ? std::optional<TDateTimeValue>(value) : std::nullopt;
}

namespace {

std::string FormatDecimal(const TDecimal& value, const TFormat& format) {
  const int decimals = format.Decimals < 0 ? 0 : format.Decimals > MaxDecimals ? MaxDecimals : format.Decimals;
  switch (format.Kind) {
    case TFormatKind::Number: return FixedText(value, decimals, false);
    case TFormatKind::Money: {
      std::string text = FixedText(value, decimals, true);
      const bool negative = !text.empty() && text[0] == '-';
      return negative ? "-\xC2\xA5" + text.substr(1) : "\xC2\xA5" + text;
    }
    case TFormatKind::Percent: {
      TDecimal hundredfold = value;
      if (hundredfold.Scale >= 2) {
        hundredfold.Scale -= 2;
      } else {
        hundredfold.Digits.append(static_cast<size_t>(2 - hundredfold.Scale), '0');
        hundredfold.Scale = 0;
      }
      return FixedText(hundredfold, decimals, false) + "%";
    }
    default: return FixedText(value, value.Scale, false);
  }
}

}  // namespace

std::string FormatValue(std::string_view text, const TFormat& format) {
  if (format.Kind == TFormatKind::General) return std::string(text);
  if (format.Kind == TFormatKind::Date) {
    const std::optional<TDateTimeValue> date = ParseDateTime(text);
    if (!date) return std::string(text);
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", date->Year, date->Month, date->Day);
    return out;
  }
  const std::optional<TDecimal> value = ParseDecimal(text);
  return value ? FormatDecimal(*value, format) : std::string(text);
}

std::string FormatNumber(double value, const TFormat& format) {
  if (!format.Numeric()) return GeneralNumberText(value);
  return FormatDecimal(DecimalOf(value), format);
}

}  // namespace report
