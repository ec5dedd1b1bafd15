// The passwords of the two higher access levels of the main window (1 "Service", 2 "Advanced
// Service"). They are configuration of the tool, kept in its settings file (tool_settings.h)
// under [Access] as ServicePasswordSetting and AdvancedPasswordSetting — only as salted Argon2id
// hashes (libsodium crypto_pwhash_str, interactive limits), never in clear. A typed password is
// checked with crypto_pwhash_str_verify, which compares in constant time. A level whose setting
// is absent or unusable cannot be reached.
#pragma once

#include <string>

namespace marvolen {

enum class AccessPasswordKind { Service, Advanced };

// Settings key of a kind ("ServicePasswordSetting" / "AdvancedPasswordSetting"), in section
// kAccessSettingsSection.
constexpr const char* kAccessSettingsSection = "Access";
const char* AccessSettingKey(AccessPasswordKind kind);

// Required form: seven lower-case letters a-z for the service level, eight for the advanced one.
std::size_t AccessPasswordLength(AccessPasswordKind kind);
bool IsValidAccessPassword(AccessPasswordKind kind, const std::string& text);

// Salted hash of a password; empty when the hashing library fails (out of memory).
std::string HashAccessPassword(const std::string& text);
// True when the text matches the stored hash (false for an empty or malformed hash).
bool VerifyAccessPassword(const std::string& storedHash, const std::string& text);

// Stores the hash of a valid password in the settings file at path, keeping every other setting.
// False with a reason in error when the password has the wrong form or the file cannot be
// read or written.
bool StoreAccessPassword(const std::string& settingsPath, AccessPasswordKind kind,
                         const std::string& text, std::string* error = nullptr);

// Reads the settings file at path and checks a typed password against the stored hash. An
// unreadable file, an absent setting or a wrong text all give false.
bool CheckAccessPassword(const std::string& settingsPath, AccessPasswordKind kind,
                         const std::string& text);

}  // namespace marvolen
