// The six C entry points over one process-wide HidLink. The HID medium is chosen at every
// discovery: the simulated adapter when HIDLINK_SIM_SOCKET names its socket, else hidapi.
//
// The test build of the library (HIDLINK_TEST_SWITCHES, built beside the tests and never
// installed) also reads HIDLINK_TEST_TIMING to shorten the adapter's waits; the shipped library
// always keeps the real ones.
#include <cstdlib>

#include "hidlink/hidlink.h"
#include "hidlink/hidlink_core.h"

namespace {

using marvolen::hidlink::HidLink;

std::unique_ptr<marvolen::hidlink::HidBackend> MakeBackend() {
  const char* sim = std::getenv("HIDLINK_SIM_SOCKET");
  if (sim != nullptr && *sim != '\0') return marvolen::hidlink::MakeSimBackend(sim);
  return marvolen::hidlink::MakeHidapiBackend();
}

HidLink& Link() {
  static HidLink link(MakeBackend);
  return link;
}

}  // namespace

extern "C" {

int32_t USB_COM_Init(uint8_t consoleTrace, uint8_t fileTrace, const char* logPath) {
  try {
#ifdef HIDLINK_TEST_SWITCHES
    Link().SetTiming(marvolen::hidlink::ParseTiming(std::getenv("HIDLINK_TEST_TIMING")));
#endif
    return Link().Init(consoleTrace, fileTrace, logPath);
  } catch (...) {
    return HIDLINK_INIT_NO_ADAPTER;
  }
}

int32_t USB_COM_Close(int32_t keepActive) {
  try {
    return Link().Close(keepActive);
  } catch (...) {
    return 0;
  }
}

int32_t Send_USB_Packet(const uint8_t* frame, int32_t count) {
  try {
    return Link().Send(frame, count);
  } catch (...) {
    return 0;
  }
}

int32_t Get_USB_Packet(uint8_t* buffer) {
  try {
    return Link().Fetch(buffer);
  } catch (...) {
    return 0;
  }
}

int32_t SetUSBRequest(int32_t flag) { return Link().SetRequest(flag); }

int32_t GetUSBOpened(void) { return Link().Opened(); }

}  // extern "C"
