/*
 * hidlink: the USB HID transport of Marvolen.
 *
 * A USB-to-serial adapter of the human-interface-device class carries the device's serial byte
 * stream in HID reports. This library finds the adapter, opens it, sends frames as output
 * reports and collects the device's reply bytes on a reader thread of its own. The main program
 * loads it at run time (dlopen of "libhidlink.so" beside the executable) and binds the six
 * functions below by name; nothing else is exported.
 *
 * All functions use the C calling convention, never throw and return plain integer codes.
 * They are meant to be called from one thread (the thread that owns the link); the reader
 * thread is internal.
 */
#ifndef MARVOLEN_HIDLINK_H
#define MARVOLEN_HIDLINK_H

#include <stdint.h>

#if defined(HIDLINK_BUILDING)
#define HIDLINK_EXPORT __attribute__((visibility("default")))
#else
#define HIDLINK_EXPORT
#endif

/* Size of the buffer Get_USB_Packet copies into; at most 1199 bytes are held at a time. */
#define HIDLINK_RECEIVE_BUFFER_SIZE 1200

/* Results of USB_COM_Init. */
#define HIDLINK_INIT_OK 0
#define HIDLINK_INIT_THREAD_FAILED 4
#define HIDLINK_INIT_EVENT_FAILED 5
#define HIDLINK_INIT_NO_ADAPTER 98

#ifdef __cplusplus
extern "C" {
#endif

/* Finds and opens the first known adapter and starts the reader thread. Closes any previous
 * session first. consoleTrace / fileTrace switch the library's trace lines to standard output
 * and to the log file logPath ("debugusbconfig.log" in the folder the program chose; may be NULL
 * or empty for no file). Returns 0, or 98 when no adapter is attached, or 4 when the reader
 * thread cannot be started (5 is reserved for a resource failure of the stop signal). */
HIDLINK_EXPORT int32_t USB_COM_Init(uint8_t consoleTrace, uint8_t fileTrace, const char* logPath);

/* Stops and joins the reader thread and closes every device. keepActive = 0 is a full close.
 * Safe to call at any time and more than once. Always returns 0. */
HIDLINK_EXPORT int32_t USB_COM_Close(int32_t keepActive);

/* Sends the zero-terminated frame (its length is taken up to the zero; count is not used) as
 * output reports of four data bytes, pausing 70 ms after each. Reopens the adapter first when it
 * has gone or after six failed writes. Always returns 0; failures show only in the log. */
HIDLINK_EXPORT int32_t Send_USB_Packet(const uint8_t* frame, int32_t count);

/* Moves every received byte into buffer (at least HIDLINK_RECEIVE_BUFFER_SIZE bytes) and
 * returns their number; 0 when none are held or the reader is appending at this moment. */
HIDLINK_EXPORT int32_t Get_USB_Packet(uint8_t* buffer);

/* Tells the library whether a reply is awaited (1) or not (0); returns the flag. */
HIDLINK_EXPORT int32_t SetUSBRequest(int32_t flag);

/* 1 while an adapter is open, else 0. */
HIDLINK_EXPORT int32_t GetUSBOpened(void);

/* Function types for binding the exports by name. */
typedef int32_t (*USB_COM_Init_Fn)(uint8_t, uint8_t, const char*);
typedef int32_t (*USB_COM_Close_Fn)(int32_t);
typedef int32_t (*Send_USB_Packet_Fn)(const uint8_t*, int32_t);
typedef int32_t (*Get_USB_Packet_Fn)(uint8_t*);
typedef int32_t (*SetUSBRequest_Fn)(int32_t);
typedef int32_t (*GetUSBOpened_Fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* MARVOLEN_HIDLINK_H */
