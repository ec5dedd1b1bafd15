// Whole-number texts of the editor and the message for a text that is not a number.
#pragma once

#include <QString>
#include <optional>

namespace marvolen {

// The text read as a signed decimal integer (blanks around it allowed); nullopt when it is not one.
inline std::optional<long long> ReadWhole(const QString& text) {
  bool ok = false;
  const long long v = text.trimmed().toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return v;
}

inline QString NotNumberMessage(const QString& text, bool decimal) {
  if (text.trimmed().isEmpty())
    return decimal ? QStringLiteral("An empty field is not a valid number.")
                   : QStringLiteral("An empty field is not a valid whole number.");
  return decimal ? QStringLiteral("'%1' is not a valid number.").arg(text)
                 : QStringLiteral("'%1' is not a valid whole number.").arg(text);
}

}  // namespace marvolen
