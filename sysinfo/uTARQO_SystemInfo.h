#pragma once
// Descriptions of the processor and the operating system for the data report, read from the
// registry once, while each record is constructed. A record never changes afterwards; a report
// makes fresh ones so that it shows the values of that moment.
//
// Construction fails with ERegistryException when a read fails; the partly read record is then
// gone and no registry key stays open.

#include <cstdint>
#include <string>

// The first processor, from HARDWARE\DESCRIPTION\System\CentralProcessor\0.
class TCPU_Info {
public:
    TCPU_Info();

    std::string CPUName;    // "ProcessorNameString"
    std::string VendorID;   // "VendorIdentifier"
    std::string CoreID;     // "Identifier"
    int32_t WindowsMHz = 0; // "~Mhz"; the one value whose absence is an error

private:
    void LoadFromRegistry();
};

// The operating system, from SOFTWARE\Microsoft\Windows NT\CurrentVersion. A missing key or
// value leaves its field empty.
class TOS_Info {
public:
    TOS_Info();

    std::string OSName;                 // "ProductName"
    std::string Version;                // "CurrentVersion"
    std::string Build;                  // "CurrentBuildNumber"
    std::string RegisteredOwner;        // "RegisteredOwner"
    std::string RegisteredOrganization; // "RegisteredOrganization"

private:
    void LoadFromRegistry();
};
