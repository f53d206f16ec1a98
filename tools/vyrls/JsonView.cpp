/*
 * Turns each device record into a JSON object and writes the objects as one document. A value that
 * is not present becomes null under its usual key, and a failed read also leaves its status in a
 * separate errors object. The encoding and errors members appear only when there is something to
 * tell, so a reader must not expect them.
 */
#include "tools/vyrls/Views.h"

#include "tools/vyrls/AnsiText.h"
#include "tools/vyrls/TextUtil.h"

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

// One entry per port, null where the value is not present, so the same index means the same port
// in every port array.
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

void addPortEncodings(tJson& object, const std::string& key, const sDeviceRecord& device,
                      sTextValue sPortRecord::*member)
{
    tJson array = tJson::array();
    bool any = false;
    for (const sPortRecord& port : device.ports) {
        any = any || (port.*member).ansi;
        array.push_back((port.*member).ansi ? tJson(kAnsiEncoding) : tJson(nullptr));
    }
    // With three ports of which the middle one is ANSI, the array is [null, "ansi", null]; with no
    // ANSI text the key is left out.
    if (any) {
        object[key + "Encoding"] = array;
    }
}

}  // namespace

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
    if (!errors.empty()) {
        object["errors"] = errors;
    }
    return object;
}

void printJson(std::ostream& out, const std::vector<sDeviceRecord>& devices)
{
    tJson list = tJson::array();
    for (const sDeviceRecord& device : devices) {
        list.push_back(deviceJson(device));
    }
    // The outer braces make an object with one member; the pair alone would become a two-element
    // array.
    out << jsonDocument(tJson{{"devices", list}});
}

}  // namespace nKoVyrLs_15_0
