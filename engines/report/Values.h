// Values as a report prints them: text that may hold a number or a date, and the formats
// of the template (general, number, money, percent, date). Numbers are rounded on their
// decimal digits, half away from zero, so "2.675" with two decimals prints "2.68" whatever
// its nearest double is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace report {

enum class TFormatKind : uint8_t {
  General,  // the text as it is; computed numbers in their shortest form
  Number,   // fixed decimals: "1234.50"
  Money,    // "¥1,234.50", negative "-¥1,234.50"
  Percent,  // the value times 100: 0.125 -> "12.50%"
  Date,     // "yyyy-mm-dd"
};

struct TFormat {
  TFormatKind Kind = TFormatKind::General;
  int Decimals = 2;  // for Number, Money and Percent; 0 to MaxDecimals

  bool operator==(const TFormat&) const = default;
  bool Numeric() const { return Kind == TFormatKind::Number || Kind == TFormatKind::Money || Kind == TFormatKind::Percent; }
};

inline constexpr int MaxDecimals = 10;

// A decimal number exactly as written: Digits (no sign, no point) times 10^-Scale.
// Invariant: Digits is not empty and holds only '0'-'9'; Scale >= 0.
struct TDecimal {
  bool Negative = false;
  std::string Digits = "0";
  int Scale = 0;

  double ToDouble() const;
  bool IsZero() const;
};

// Number text: an optional sign, an optional currency sign (¥, ￥ or $), digits with or
// without "," between groups of three, an optional fraction and exponent, and an optional
// "%" (a hundredth). Blanks around are ignored. nullopt for anything else.
std::optional<TDecimal> ParseDecimal(std::string_view text);
std::optional<double> ParseNumber(std::string_view text);
// A double as the decimal its 15 significant digits write.
TDecimal DecimalOf(double value);

// Rounded to `decimals` places, half away from zero, with "," between thousands when
// `grouping`: "-1,234.57".
std::string FixedText(const TDecimal& value, int decimals, bool grouping);
// A computed number in its shortest form: "3.3", "12", "-0.5".
std::string GeneralNumberText(double value);

struct TDateTimeValue {
  int Year = 0, Month = 0, Day = 0;
  int Hour = 0, Minute = 0, Second = 0;
};

// "yyyy-mm-dd", "yyyy/mm/dd", "yyyy.mm.dd" or "yyyymmdd", optionally followed by a blank or
// "T" and "hh:nn", "hh:nn:ss" or "hh:nn:ss.fff" (a zone after it is ignored). Blanks around
// are ignored. nullopt for anything else, or a day that does not exist.
std::optional<TDateTimeValue> ParseDateTime(std::string_view text);

// `text` in `format`; text that does not parse as the format needs prints as it is.
std::string FormatValue(std::string_view text, const TFormat& format);
// A computed number (a total) in `format`; a date format prints it as a general number.
std::string FormatNumber(double value, const TFormat& format);

}  // namespace report
