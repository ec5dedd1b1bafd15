// A USB library that lacks GetUSBOpened: the binding must refuse it (code 82) and release it.
#include <stdint.h>

extern "C" {
__attribute__((visibility("default"))) int32_t USB_COM_Init(uint8_t, uint8_t, const char*) { return 0; }
__attribute__((visibility("default"))) int32_t USB_COM_Close(int32_t) { return 0; }
__attribute__((visibility("default"))) int32_t Send_USB_Packet(const uint8_t*, int32_t) { return 0; }
__attribute__((visibility("default"))) int32_t Get_USB_Packet(uint8_t*) { return 0; }
__attribute__((visibility("default"))) int32_t SetUSBRequest(int32_t flag) { return flag; }
}
