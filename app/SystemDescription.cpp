#include "app/SystemDescription.h"

#include "common/FormatNumber.h"
#include "sysinfo/uTARQO_SystemInfo.h"

#include <exception>
#include <memory>

void DescribeSystem(const std::function<void(const std::string&)>& Line,
                    const std::function<long double()>& ClockSpeed) {
    auto cpu = std::make_unique<TCPU_Info>();
    // The description is a courtesy: whatever fails after the processor record leaves the
    // remaining lines out, and the caller goes on.
    try {
        Line("CPU Name: " + cpu->CPUName);
        Line("Vendor ID: " + cpu->VendorID);
        Line("Core ID: " + cpu->CoreID);
        try {
            Line("Windows MHz: " + std::to_string(cpu->WindowsMHz));
        } catch (const std::exception&) {
        }
        Line("TARQO CPU Clock speed is " + FormatNumber(ClockSpeed(), 11, 0) + " Hz");
        cpu.reset();
        const TOS_Info os;
        Line("OS Name: " + os.OSName);
        Line("Version: " + os.Version);
        Line("Build: " + os.Build);
        Line("Registered Owner: " + os.RegisteredOwner);
        Line("Registered Organization: " + os.RegisteredOrganization);
    } catch (const std::exception&) {
    }
}
