/*
 * Turns device records into JSON, either one device as an object or a whole session as a versioned
 * document with a list of them. The small helpers map a value that is not present to null, so an
 * attribute's key is written even when its value is lacking. printJson builds the topology before
 * the list, because a device's parent can only be found among all the devices.
 */
#include "tools/vyrls/views/Views.h"

#include "tools/vyrls/AnsiText.h"
#include "tools/vyrls/TextUtil.h"
#include "tools/vyrls/cTopology.h"

namespace nKoVyrLs_15_0 {
namespace {

tJson json(const sIntValue& value)
{
    return value.present() ? tJson(value.value) : tJson(nullptr);
}

tJson json(const sTextValue& value)
{
    return value.present() ? tJson(value.value) : tJson(nullptr);
}

// Writes one entry per port, null where the value is not present. An entry's index is therefore
// the port's index, and the slot path and name arrays line up.
tJson portArray(const sDeviceRecord& device, sTextValue sPortRecord::*member)
{
    tJson array = tJson::array();
    for (const sPortRecord& port : device.ports) {
        array.push_back(json(port.*member));
    }
    return array;
}

// "<key>Encoding": "ansi" beside a text that came in the ANSI code page, not UTF-8;
// for the ports an array with null for the others.
void addEncoding(tJson& object, const std::string& key, const sTextValue& value)
{
    if (value.ansi) {
        object[key + "Encoding"] = kAnsiEncoding;
    }
}

// The key is added only if at least one port's text is ANSI. For two ports of which just the
// second is, the array is [null, kAnsiEncoding], index for index with the array of values.
void addPortEncodings(tJson& object, const std::string& key, const sDeviceRecord& device,
                      sTextValue sPortRecord::*member)
{
    tJson array = tJson::array();
    bool any = false;
    for (const sPortRecord& port : device.ports) {
        any = any || (port.*member).ansi;
        array.push_back((port.*member).ansi ? tJson(kAnsiEncoding) : tJson(nullptr));
    }
    if (any) {
        object[key + "Encoding"] = array;
    }
}

tJson number(std::optional<uint32_t> value)
{
    return value ? tJson(*value) : tJson(nullptr);
}

// The device and port a device hangs below, as --watch names them; null for none.
tJson parentJson(const std::vector<sDeviceRecord>& devices, const cTopology& topology,
                 size_t device)
{
    const std::optional<cTopology::sPlacement> place = topology.placement(device);
    if (!place) {
        return nullptr;
    }
    // The placement holds indices, so the topology must have been built from this same vector.
    const sDeviceRecord& parent = devices[place->device];
    const sTextValue& port = parent.ports[place->port].name;
    return {{"location", formatLocation(parent.handle)},
            {"name", json(parent.deviceName)},
            {"port",
             port.present() ? tJson(port.value) : tJson(join({"#", std::to_string(place->port)}))}};
}

}  // namespace

tJson speedJson(std::optional<uint32_t> speed)
{
    // Null stands for a missing speed as well as for a code that gigaTransfers gives no rate for.
    const std::optional<double> rate = speed ? gigaTransfers(*speed) : std::nullopt;
    if (!rate) {
        return nullptr;
    }
    // Whole rates as integers: 16, not 16.0.
    if (*rate == static_cast<double>(static_cast<int>(*rate))) {
        return static_cast<int>(*rate);
    }
    // A fractional rate ends up here: 2.5 cast to int gives 2, which differs, so 2.5 is written.
    return *rate;
}

tJson linkJson(const sLinkState& link)
{
    return {{"speed", speedJson(link.speed())},
            {"width", number(link.width())},
            {"maxSpeed", speedJson(link.maxSpeed())},
            {"maxWidth", number(link.maxWidth())}};
}

tJson deviceJson(const sDeviceRecord& device)
{
    tJson object = {{"handle", device.handle}, {"location", formatLocation(device.handle)}};
    for (const auto& attribute : kIntAttributes) {
        object[attribute.key] = json(device.*attribute.member);
    }
    for (const auto& attribute : kTextAttributes) {
        object[attribute.key] = json(device.*attribute.member);
        addEncoding(object, attribute.key, device.*attribute.member);
    }
    object[kPortSlotPathKey] = portArray(device, &sPortRecord::slotPath);
    object[kPortNameKey] = portArray(device, &sPortRecord::name);
    addPortEncodings(object, kPortSlotPathKey, device, &sPortRecord::slotPath);
    addPortEncodings(object, kPortNameKey, device, &sPortRecord::name);
    // Reads that failed for another reason than a missing value, by key.
    tJson errors = tJson::object();
    for (const sFailedRead& read : failedReads(device)) {
        errors[read.key] = read.status;
    }
    // The key is left out when nothing is listed, so its presence alone tells a reader that a read
    // failed.
    if (!errors.empty()) {
        object["errors"] = errors;
    }
    // A link with nothing known gets no key at all, rather than an object of nulls.
    if (device.link.known()) {
        object["link"] = linkJson(device.link);
    }
    return object;
}

void printJson(std::ostream& out, const std::vector<sDeviceRecord>& devices)
{
    const cTopology topology(devices);
    tJson list = tJson::array();
    for (size_t d = 0; d < devices.size(); ++d) {
        tJson object = deviceJson(devices[d]);
        object["parent"] = parentJson(devices, topology, d);
        list.push_back(std::move(object));
    }
    out << jsonDocument(tJson{{"formatVersion", kJsonFormatVersion}, {"devices", list}});
}

}  // namespace nKoVyrLs_15_0
