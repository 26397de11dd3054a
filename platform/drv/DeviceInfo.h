#pragma once
// The device information block the driver fills for the USB device access library: the
// standard descriptors byte for byte as on the wire, and the active interfaces with their
// alternate settings. The driver lays it out; the library hands it to its callers. It keeps
// the library's namespace, whose records these are.
#include <cstdint>

namespace usb {

#pragma pack(push, 1)
// Standard USB descriptors, byte for byte as on the wire.
struct DeviceDescriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    uint8_t iManufacturer;
    uint8_t iProduct;
    uint8_t iSerialNumber;
    uint8_t bNumConfigurations;
};
static_assert(sizeof(DeviceDescriptor) == 18);

struct InterfaceDescriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bInterfaceNumber;
    uint8_t bAlternateSetting;
    uint8_t bNumEndpoints;
    uint8_t bInterfaceClass;
    uint8_t bInterfaceSubClass;
    uint8_t bInterfaceProtocol;
    uint8_t iInterface;
};
static_assert(sizeof(InterfaceDescriptor) == 9);

struct EndpointDescriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bEndpointAddress;
    uint8_t bmAttributes;
    uint16_t wMaxPacketSize;
    uint8_t bInterval;
};
static_assert(sizeof(EndpointDescriptor) == 7);
#pragma pack(pop)

// One alternate setting: its interface descriptor first, then its endpoints.
struct AlternateSetting {
    InterfaceDescriptor descriptor;
    uint32_t endpointCount;
    EndpointDescriptor* endpoints;
};

struct InterfaceInfo {
    uint32_t alternateSettingCount;
    AlternateSetting* alternateSettings;
    AlternateSetting* activeAlternateSetting;  // points into alternateSettings
};

// The driver's information block about one attached device (interface). One
// self-contained allocation: every pointer inside points into the same block.
struct DeviceInfo {
    DeviceDescriptor deviceDescriptor;  // at the start of the block
    uint32_t activeInterfaceCount;
    InterfaceInfo* activeInterfaces;  // [0] is the first active interface
    // The port path of the device ("1-4.2"; see drv::BusDevice::PortPath), a terminated
    // string inside the block; "" when the bus names none.
    const char* portPath;
};

}  // namespace usb
