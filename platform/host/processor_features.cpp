// The shared page's processor feature array, written once from cpuid.
#include <cstdint>

#include "base/shared_page.h"
#include "platform/host/host_internal.h"
#include "platform/host/shared_data.h"
#include "platform/native/processor_information.h"

namespace velmora::platform::host {
namespace {

VELMORA_SETUP(SETUP_SERVICES) void write_processor_features() {
    processor_features(reinterpret_cast<std::uint8_t*>(shared_data() + velmora::base::SHARED_PROCESSOR_FEATURES));
}

}  // namespace
}  // namespace velmora::platform::host
