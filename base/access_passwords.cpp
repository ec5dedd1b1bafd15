/*
 * Turns a password into a salted hash under one key of the settings file, and later checks typed
 * text against that hash. Storing runs in a fixed order (check the form, load, hash, set, save)
 * and stops at the first step that fails. Checking loads the file anew on each call, so nothing is
 * cached between the two. Both paths need the hashing library to be initialised first.
 */
#include "base/access_passwords.h"

#include <sodium.h>

#include "base/tool_settings.h"

namespace marvolen {
namespace {

bool SodiumReady() {
  // The static makes sodium_init run once, even when threads race here; it returns 1 when already
  // initialised, so only a negative value is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

const char* AccessSettingKey(AccessPasswordKind kind) {
  return kind == AccessPasswordKind::Service ? "ServicePasswordSetting"
                                             : "AdvancedPasswordSetting";
}

std::size_t AccessPasswordLength(AccessPasswordKind kind) {
  return kind == AccessPasswordKind::Service ? 7 : 8;
}

bool IsValidAccessPassword(AccessPasswordKind kind, const std::string& text) {
  if (text.size() != AccessPasswordLength(kind)) return false;
  for (char c : text)
    if (c < 'a' || c > 'z') return false;
  return true;
}

std::string HashAccessPassword(const std::string& text) {
  if (!SodiumReady()) return {};
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, text.data(), text.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return {};
  return out;
}

bool VerifyAccessPassword(const std::string& storedHash, const std::string& text) {
  // crypto_pwhash_STRBYTES counts the terminating zero, so a text of exactly that size would leave
  // no room for it.
  if (!SodiumReady() || storedHash.empty() || storedHash.size() >= crypto_pwhash_STRBYTES)
    return false;
  // The stored text must be zero-terminated inside a buffer of the library's size.
  char hash[crypto_pwhash_STRBYTES] = {};
  storedHash.copy(hash, storedHash.size());
  return crypto_pwhash_str_verify(hash, text.data(), text.size()) == 0;
}

bool StoreAccessPassword(const std::string& settingsPath, AccessPasswordKind kind,
                         const std::string& text, std::string* error) {
  if (!IsValidAccessPassword(kind, text)) {
    if (error)
      *error = "the password must be " + std::to_string(AccessPasswordLength(kind)) +
               " lower-case letters (a-z)";
    return false;
  }
  IniFile ini;
  std::string why;
  // Loaded before the change, so the other settings are in ini when it is saved.
  if (!ini.Load(settingsPath, &why)) {
    if (error) *error = "cannot read " + settingsPath + ": " + why;
    return false;
  }
  std::string hash = HashAccessPassword(text);
  if (hash.empty()) {
    if (error) *error = "cannot hash the password (out of memory?)";
    return false;
  }
  ini.Set(kAccessSettingsSection, AccessSettingKey(kind), hash);
  if (!ini.Save(settingsPath, &why)) {
    if (error) *error = "cannot write " + settingsPath + ": " + why;
    return false;
  }
  return true;
}

bool CheckAccessPassword(const std::string& settingsPath, AccessPasswordKind kind,
                         const std::string& text) {
  IniFile ini;
  if (!ini.Load(settingsPath)) return false;
  auto hash = ini.Get(kAccessSettingsSection, AccessSettingKey(kind));
  // An absent setting ends the test before the dereference.
  return hash && VerifyAccessPassword(*hash, text);
}

}  // namespace marvolen
