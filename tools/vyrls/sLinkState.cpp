/*
 * Works out from the optional readings of a link's two ends what the link can reach, whether it
 * runs below that and which end sets the bound, and puts the results into words. Missing readings
 * pass through as empty optionals, and a comparison with one of them counts as no shortfall. The
 * text functions build on each other, from gigaTransfers up to linkSummary.
 */
#include "tools/vyrls/sLinkState.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace nKoVyrLs_15_0 {
namespace {

// clang-format off
constexpr std::array<double, 6> kGigaTransfers = {2.5, 5, 8, 16, 32, 64};
// clang-format on

std::optional<uint32_t> lower(std::optional<uint32_t> a, std::optional<uint32_t> b)
{
    if (a && b) {
        return std::min(*a, *b);
    }
    // Also covers neither being known: b is then empty and so is the result.
    return a ? a : b;
}

bool below(std::optional<uint32_t> value, std::optional<uint32_t> maximum)
{
    return value && maximum && *value < *maximum;
}

}  // namespace

// The codes rise with the rate, so the smaller code is the slower speed: maxima of 4 and 3 give 3,
// which is 8 GT/s.
std::optional<uint32_t> sLinkState::maxSpeed() const
{
    return lower(device.maxSpeed, port.maxSpeed);
}

std::optional<uint32_t> sLinkState::maxWidth() const
{
    return lower(device.maxWidth, port.maxWidth);
}

bool sLinkState::slowSpeed() const
{
    return below(speed(), maxSpeed());
}

bool sLinkState::narrowWidth() const
{
    return below(width(), maxWidth());
}

// The end whose maximum sets the link's: per speed and width, the lower one; equal maxima,
// or each end lowering another side, are both ends; one end alone cannot be compared.
eLinkLimit sLinkState::limit() const
{
    // Speed and width add to the same two flags. With device maxima of code 4 and 8 lanes against
    // port maxima of code 3 and 16 lanes, the port bounds the speed and the device the width, so
    // the answer is kBoth.
    bool device_ = false;
    bool port_ = false;
    const auto compare = [&](std::optional<uint32_t> mine, std::optional<uint32_t> theirs) {
        if (mine && theirs) {
            device_ = device_ || *mine <= *theirs;
            port_ = port_ || *theirs <= *mine;
        }
    };
    compare(device.maxSpeed, port.maxSpeed);
    compare(device.maxWidth, port.maxWidth);
    if (device_ && port_) {
        return eLinkLimit::kBoth;
    }
    if (device_ || port_) {
        return device_ ? eLinkLimit::kDevice : eLinkLimit::kPort;
    }
    return eLinkLimit::kUnknown;
}

bool operator==(const sLinkEnd& a, const sLinkEnd& b)
{
    return a.speed == b.speed && a.width == b.width && a.maxSpeed == b.maxSpeed &&
           a.maxWidth == b.maxWidth;
}

std::optional<double> gigaTransfers(uint32_t speed)
{
    // Zero has to be caught before the subtraction below, which would wrap around in unsigned
    // arithmetic.
    if (speed == 0 || speed > kGigaTransfers.size()) {
        return std::nullopt;
    }
    return kGigaTransfers[speed - 1];
}

std::string speedText(uint32_t speed)
{
    const std::optional<double> rate = gigaTransfers(speed);
    if (!rate) {
        return "? GT/s";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g GT/s", *rate);
    return text;
}

std::string linkText(std::optional<uint32_t> speed, std::optional<uint32_t> width)
{
    return (speed ? speedText(*speed) : std::string("? GT/s")) + " x" +
           (width ? std::to_string(*width) : std::string("?"));
}

std::string linkSummary(const sLinkState& link)
{
    if (!link.known()) {
        return "";
    }
    const std::string trained = linkText(link.speed(), link.width());
    if (!link.degraded()) {
        // With only maxima known there is no trained link to show, so the text says "max" to keep
        // them from being taken for current values. A degraded link cannot get here, as it has at
        // least one trained value.
        if (!link.speed() && !link.width()) {
            return "max " + linkText(link.maxSpeed(), link.maxWidth());
        }
        return trained;
    }
    return trained + " of " + linkText(link.maxSpeed(), link.maxWidth());
}

std::string limitText(eLinkLimit limit)
{
    switch (limit) {
        case eLinkLimit::kDevice:
            return "that the device allows; the port's bridge allows more";
        case eLinkLimit::kPort:
            return "that the port's bridge allows; the device allows more";
        case eLinkLimit::kBoth:
            return "that both ends allow";
        default:
            return "that the device allows; the port's bridge does not say";
    }
}

}  // namespace nKoVyrLs_15_0
