#include "PrintCounts.h"

#include <cstdio>
#include <cstdlib>

#include "PrintSettings.h"

namespace printkit {

namespace {

int NumberIn(const TIniFile& file, const std::string& section, const std::string& key) {
  const std::string* value = file.Find(section, key);
  return value == nullptr ? 0 : std::atoi(value->c_str());
}

// A document as a key that the INI file gives back exactly and that no other document
// shares: a leading ";" or "#" would make a comment of the line (a count never read, so a
// limit never reached), blanks at either end would be dropped, "=" would end the key, and
// keys compare without letter case. So every byte that could do any of that, and "%" and
// the ASCII capitals, becomes %XX.
std::string CountKey(const std::string& document) {
  static const char hex[] = "0123456789ABCDEF";
  std::string key;
  for (const char c : document) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '%' || c == '=' || c == ';' || c == '#' || c == '[' || c == ']' ||
        (c >= 'A' && c <= 'Z')) {
      key += '%';
      key += hex[byte >> 4];
      key += hex[byte & 0xF];
    } else {
      key += c;
    }
  }
  return key;
}

// The key under which counts were kept before CountKey: "=", "[", "]" and line breaks
// replaced by "_".
std::string PlainKey(const std::string& document) {
  std::string key = document;
  for (char& c : key)
    if (c == '=' || c == '\n' || c == '\r' || c == '[' || c == ']') c = '_';
  return key;
}

// The prints of `document`: under its escaped key, else under a plain key of the earlier
// form when the file holds exactly that key (one that a comment, a trimmed blank or
// another letter case did not make another document's).
int CountIn(const TIniFile& file, const std::string& document) {
  if (const std::string* value = file.Find("counts", CountKey(document))) return std::atoi(value->c_str());
  const std::string* plain = file.FindExact("counts", PlainKey(document));
  return plain == nullptr ? 0 : std::atoi(plain->c_str());
}

}  // namespace

void TPrintCounts::SetLimitEnabled(bool enabled) {
  trs::TLockGuard guard(Lock);
  TIniFile file = TIniFile::Load(Path);
  file.Set("limit", "enabled", enabled ? "1" : "0");
  file.Save(Path);
}

void TPrintCounts::SetLimitTimes(int times) {
  trs::TLockGuard guard(Lock);
  TIniFile file = TIniFile::Load(Path);
  file.Set("limit", "times", std::to_string(times));
  file.Save(Path);
}

bool TPrintCounts::MayPrint(const std::string& document) {
  trs::TLockGuard guard(Lock);
  Current = document;
  const TIniFile file = TIniFile::Load(Path);
  const int times = NumberIn(file, "limit", "times");
  if (NumberIn(file, "limit", "enabled") == 0 || times <= 0) return true;
  return CountIn(file, document) < times;
}

void TPrintCounts::CountPrint(const std::string& document) {
  trs::TLockGuard guard(Lock);
  Current = document;
  TIniFile file = TIniFile::Load(Path);
  file.Set("counts", CountKey(document), std::to_string(CountIn(file, document) + 1));
  file.Save(Path);
}

int TPrintCounts::CurrentCount() {
  trs::TLockGuard guard(Lock);
  return Current.empty() ? 0 : CountIn(TIniFile::Load(Path), Current);
}

std::string DocumentKey(const std::string& name, const std::string& headContent) {
  // FNV-1a, 64 bits: a stable digest, not a secret.
  uint64_t hash = 14695981039346656037ull;
  for (const char c : headContent) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(hash));
  return name + "#" + digest;
}

}  // namespace printkit
