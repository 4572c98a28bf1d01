// SPDX-License-Identifier: GPL-3.0-or-later
// What the output setup offers on Windows:
//   - one rig model, 2 (rigctld): CAT goes through a running rigctld there
//     (HamlibCatLine_win.cpp);
//   - the COM ports the system has now (QueryDosDevice), by their names;
//   - the C-Media HID interfaces present now, by their device paths, as
//     SetupAPI lists them;
//   - no GPIO chips.
// The root folder of the Linux sources has no meaning here and is ignored.

#include "OutputChoices.h"

#include "Cm108Line.h"

#include <QtGlobal>

#include <string>
#include <vector>

#include <windows.h>

// MinGW's hidsdi.h declares its functions without C linkage.
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

namespace zarvo {

QList<RigModel> findRigModels()
{
    return {RigModel{2, QStringLiteral("Hamlib"), QStringLiteral("NET rigctl")}};
}

QStringList findSerialPorts(const QString&)
{
    QStringList ports;
    std::vector<wchar_t> target(1024);
    for (int number = 1; number <= 256; ++number) {
        const std::wstring name = L"COM" + std::to_wstring(number);
        if (::QueryDosDeviceW(name.c_str(), target.data(), DWORD(target.size())) != 0)
            ports << QString::fromStdWString(name);
    }
    return ports;
}

QStringList findCm108Devices(const QString&)
{
    QStringList devices;
    GUID hidClass;
    ::HidD_GetHidGuid(&hidClass);
    const HDEVINFO set = ::SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return devices;
    SP_DEVICE_INTERFACE_DATA deviceInterface{};
    deviceInterface.cbSize = sizeof deviceInterface;
    for (DWORD index = 0; ::SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, index, &deviceInterface); ++index) {
        DWORD size = 0;
        ::SetupDiGetDeviceInterfaceDetailW(set, &deviceInterface, nullptr, 0, &size, nullptr);
        if (size == 0)
            continue;
        std::vector<char> buffer(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!::SetupDiGetDeviceInterfaceDetailW(set, &deviceInterface, detail, size, nullptr, nullptr))
            continue;
        // Opened without access rights: enough to read the ids.
        const HANDLE device = ::CreateFileW(detail->DevicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
        if (device == INVALID_HANDLE_VALUE)
            continue;
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        if (::HidD_GetAttributes(device, &attributes)
            && Cm108Line::isSupportedDevice(attributes.VendorID, attributes.ProductID))
            devices << QString::fromWCharArray(detail->DevicePath);
        ::CloseHandle(device);
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return devices;
}

QStringList findGpioChips(const QString&)
{
    return {};
}

QList<DeviceChoice> describeSerialPorts(const QString& root)
{
    QList<DeviceChoice> choices;
    for (const QString& port : findSerialPorts(root))
        choices << DeviceChoice{port, QStringLiteral("Serial port (%1)").arg(port), {}};
    return choices;
}

QList<DeviceChoice> describeCm108Devices(const QString& root)
{
    QList<DeviceChoice> choices;
    for (const QString& device : findCm108Devices(root))
        choices << DeviceChoice{device, QStringLiteral("C-Media USB audio interface"), {}};
    return choices;
}

OutputChoices findOutputChoices(const QString& root)
{
    OutputChoices choices;
    choices.rigModels = findRigModels();
    choices.serialPorts = findSerialPorts(root);
    choices.cm108Devices = findCm108Devices(root);
    choices.gpioChips = findGpioChips(root);
    choices.serialDevices = describeSerialPorts(root);
    choices.cm108Choices = describeCm108Devices(root);
    choices.readCat = &readCatState;
    choices.catNote = QStringLiteral(
        "On Windows, CAT goes to a running rigctld (Hamlib's rig server) over the network: start "
        "rigctld for your rig and give its host:port below.");
    return choices;
}

} // namespace zarvo
