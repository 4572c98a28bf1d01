// SPDX-License-Identifier: GPL-3.0-or-later
// What the output setup offers on Windows:
//   - one rig model, 2 (rigctld): CAT goes through a running rigctld there
//     (HamlibCatLine_win.cpp);
//   - the COM ports the system has now (QueryDosDevice), by the names they
//     are opened by (\\.\COMn, SerialPortName.h), described by the
//     adapter's friendly name where SetupAPI gives one ("USB Serial Port
//     (COM12)");
//   - the C-Media HID interfaces present now, by their device paths, as
//     SetupAPI lists them;
//   - no GPIO chips.
// The root folder of the Linux sources has no meaning here and is ignored.

#include "OutputChoices.h"

#include "Cm108Line.h"
#include "SerialPortName.h"

#include <QtGlobal>

#include <map>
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
            ports << windowsSerialPortName(QString::fromStdWString(name));
    }
    return ports;
}

namespace {

// The class of serial and parallel ports ({4d36e978-e325-11ce-bfc1-08002be10318}).
constexpr GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// The friendly names SetupAPI has for the COM ports present, by COM number:
// the adapter's driver names them ("USB Serial Port (COM12)"). A port that
// no driver described (a virtual one, or one Wine maps) has none.
std::map<int, QString> friendlyPortNames()
{
    std::map<int, QString> names;
    const HDEVINFO set = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return names;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        const HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        wchar_t portName[64] = {};
        DWORD size = sizeof portName - sizeof(wchar_t);
        DWORD type = 0;
        const bool named = ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(portName),
                                              &size)
                == ERROR_SUCCESS
            && type == REG_SZ;
        ::RegCloseKey(key);
        const int number = named ? windowsComNumber(QString::fromWCharArray(portName)) : 0;
        if (number == 0)
            continue;
        wchar_t friendly[256] = {};
        if (::SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, nullptr,
                                                reinterpret_cast<BYTE*>(friendly), sizeof friendly - sizeof(wchar_t),
                                                nullptr))
            names[number] = QString::fromWCharArray(friendly).trimmed();
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return names;
}

} // namespace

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
    const std::map<int, QString> friendly = friendlyPortNames();
    QList<DeviceChoice> choices;
    for (const QString& port : findSerialPorts(root)) {
        const int number = windowsComNumber(port);
        const QString name = QStringLiteral("COM%1").arg(number);
        const auto described = friendly.find(number);
        QString label = QStringLiteral("Serial port (%1)").arg(name);
        if (described != friendly.end() && !described->second.isEmpty()) {
            // Drivers put the port's name in brackets at the end; one that
            // does not still shows which port it is.
            label = described->second.contains(name, Qt::CaseInsensitive)
                ? described->second
                : QStringLiteral("%1 (%2)").arg(described->second, name);
        }
        choices << DeviceChoice{port, label, {}};
    }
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
