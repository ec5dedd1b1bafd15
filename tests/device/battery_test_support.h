// Reply frames of the battery commands with chosen field values, and a scripted device that
// answers the autonomy test and the manual charge exchanges from a few settable values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/discharge_test.h"
#include "link/frames.h"

namespace marvolen::testing {

// A reply frame of `size` bytes: STX "10" code, length, data of '0' characters, check value, ETX.
inline Frame ReplyFrame(const char* code, std::size_t size) {
  Frame f(size, '0');
  f[0] = kStx;
  f[1] = '1';
  f[2] = '0';
  f[3] = static_cast<std::uint8_t>(code[0]);
  f[4] = static_cast<std::uint8_t>(code[1]);
  const std::string len = NibbleText(static_cast<std::uint32_t>(size - 12), 2);
  f[5] = static_cast<std::uint8_t>(len[0]);
  f[6] = static_cast<std::uint8_t>(len[1]);
  f[size - 1] = kEtx;
  return f;
}

// Writes `digits` nibble characters of value at a reply offset.
inline void Put(Frame& f, std::size_t offset, unsigned value, int digits) {
  const std::string t = NibbleText(value, digits);
  for (int i = 0; i < digits; ++i) f[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(t[i]);
}

// DS answer with the battery halves in device units (volts / 0.2, amperes / 0.1).
inline Frame DsReply(bool running, unsigned vPlus, unsigned vMinus, unsigned iPlus, unsigned iMinus) {
  Frame f = ReplyFrame("DS", 70);
  f[11] = static_cast<std::uint8_t>(running ? 0x38 : 0x30);
  Put(f, 20, vPlus, 3);
  Put(f, 23, vMinus, 3);
  Put(f, 59, iPlus, 3);
  Put(f, 62, iMinus, 3);
  return f;
}

// RS answer with the three phase loads, capacity and battery time; `size` 70 or shorter.
inline Frame RsReply(unsigned l1, unsigned l2, unsigned l3, unsigned capacity, unsigned time,
                     std::size_t size = 70) {
  Frame f = ReplyFrame("RS", 70);
  Put(f, 24, l1, 2);
  Put(f, 52, l2, 2);
  Put(f, 60, l3, 2);
  Put(f, 36, capacity, 2);
  Put(f, 38, time, 3);
  if (size < 70) {
    f.resize(size);
    f[size - 1] = kEtx;
  }
  return f;
}

inline std::string CodeOf(const Frame& f) {
  return f.size() >= 5 ? std::string(f.begin() + 3, f.begin() + 5) : std::string();
}

// A device answering from settable values; every request is kept. A failure can be armed for
// the next exchange of a code.
struct ScriptedDevice {
  bool running = false;
  unsigned vPlus = 1360, vMinus = 1358, iPlus = 185, iMinus = 184;  // 272.0 V, 271.6 V, 18.5 A
  unsigned l1 = 35, l2 = 38, l3 = 33, capacity = 97, batteryTime = 41;
  std::size_t rsSize = 70;
  Frame gmReply = [] {
    Frame f = ReplyFrame("GM", 16);
    f[7] = '0'; f[8] = '1'; f[9] = '3'; f[10] = '<';  // record 5 = 0x013C
    return f;
  }();
  std::vector<Frame> requests;
  std::string failCode;  // the next request of this code fails
  ExchangeResult failWith = ExchangeResult::ReceiveFailed;

  ExchangeOutcome operator()(const Frame& request, std::size_t) {
    requests.push_back(request);
    ExchangeOutcome out;
    const std::string code = CodeOf(request);
    if (!failCode.empty() && code == failCode) {
      failCode.clear();
      out.result = failWith;
      return out;
    }
    if (code == "DS") out.reply = DsReply(running, vPlus, vMinus, iPlus, iMinus);
    else if (code == "RS") out.reply = RsReply(l1, l2, l3, capacity, batteryTime, rsSize);
    else if (code == "GM") out.reply = gmReply;
    else out.reply = ReplyFrame(code.c_str(), 12);
    return out;
  }
  std::vector<std::string> Codes() const {
    std::vector<std::string> c;
    for (const Frame& f : requests) c.push_back(CodeOf(f));
    return c;
  }
  std::size_t Count(const std::string& code) const {
    std::size_t n = 0;
    for (const Frame& f : requests) n += CodeOf(f) == code;
    return n;
  }
};

}  // namespace marvolen::testing
