#include "kotumo/trace/tTraceDestinationList.h"

#include "kotumo/trace/tConsoleTraceDestination.h"

namespace nKoTumo_15_0 {

void tTraceDestinationList::writeCounted(const char* text, uint32_t length)
{
    for (iTraceDestination* destination : destinations) {
        destination->writeCounted(text, length);
    }
}

void tTraceDestinationList::writeString(const char* text)
{
    for (iTraceDestination* destination : destinations) {
        destination->writeString(text);
    }
}

void tTraceDestinationList::flush()
{
    for (iTraceDestination* destination : destinations) {
        destination->flush();
    }
}

char* tTraceDestinationList::getDestinationOption(char* buffer, int32_t size, int32_t* needed)
{
    return copyDestinationOption(" --destination list", buffer, size, needed);
}

bool tTraceDestinationList::isAvailable() const
{
    for (const iTraceDestination* destination : destinations) {
        if (destination->isAvailable()) {
            return true;
        }
    }
    return false;
}

void tTraceDestinationList::release()
{
    for (iTraceDestination* destination : destinations) {
        destination->release();
    }
}

}  // namespace nKoTumo_15_0
