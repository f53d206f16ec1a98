// What vyrview shows of a machine, without the window: the items of vyrls's tree with
// identities that survive a refresh, the details, the problems, and the marks of a refresh.
// Runs on the daisy-chain machine (kovyr-machine.sh); the cases of cMachineViewDegradedLink on
// the degraded-link machine.

#include "tools/vyrls/capture/JsonRecords.h"
#include "tools/vyrls/views/Views.h"
#include "tools/vyrview/cMachineView.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace nKoVyrView_15_0 {
namespace {

// The item labels in the order the tree shows them.
std::vector<std::string> labelsInOrder(const cMachineView& view)
{
    std::vector<std::string> labels;
    // Takes an item before its children, which is the order of the printed lines. The lambda calls
    // itself by name, which is why it is held in a std::function.
    std::function<void(size_t)> walk = [&](size_t item) {
        labels.push_back(view.items()[item].label);
        for (const size_t child : view.items()[item].children) {
            walk(child);
        }
    };
    for (const size_t root : view.roots()) {
        walk(root);
    }
    return labels;
}

// vyrls's tree lines without their branches.
std::vector<std::string> vyrlsLines(const cMachineView& view)
{
    std::ostringstream out;
    // Prints the same records that the view was built from, so a difference in the labels comes
    // from the view and not from a machine that changed in between.
    nKoVyrLs_15_0::printTree(out, view.devices());
    std::istringstream lines(out.str());
    std::vector<std::string> labels;
    for (std::string line; std::getline(lines, line);) {
        // The set holds the single bytes of the branch characters in UTF-8 and the space, so any
        // mix of them at the start is skipped. A line made only of such bytes is kept as it is.
        const size_t start = line.find_first_not_of(" \xE2\x94\x80\x82\x9C\x94");
        labels.push_back(line.substr(start == std::string::npos ? 0 : start));
    }
    return labels;
}

TEST(cMachineView, ShowsTheLiveMachineAsVyrlsDoes)
{
    // Reads the machine that the script has loaded; with another one the number of devices and the
    // locations below do not hold.
    const cMachineView view = cMachineView::live(1, "bin");
    ASSERT_FALSE(view.failure()) << view.failure()->statusLine;
    EXPECT_TRUE(view.isLive());
    EXPECT_EQ(view.devices().size(), 4u);
    EXPECT_EQ(labelsInOrder(view), vyrlsLines(view));
    EXPECT_TRUE(view.problems().empty());
    EXPECT_EQ(view.summary(), "4 devices");

    const auto chassis = view.find("03:00.1");
    // The result is optional and is dereferenced from here on, so the test must stop if the item
    // is missing.
    ASSERT_TRUE(chassis);
    const std::vector<sDetail> details = view.details(*chassis);
    // An item refers to its device by index, from which the fields that vyrls shows are taken.
    // Details and fields are then compared position by position: the order has to agree too, while
    // the labels are not compared here.
    const auto fields = nKoVyrLs_15_0::deviceFields(view.devices()[view.items()[*chassis].device]);
    ASSERT_EQ(details.size(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(details[i].value, fields[i].second) << fields[i].first;
    }
    EXPECT_NE(view.detailsText(*chassis).find("Device name: HostPortADev1\n"), std::string::npos);

    // A port has no location of its own. Its identity is the location of its device followed by
    // the port's index from 0.
    const auto port = view.find("01:00.1 port 0");
    ASSERT_TRUE(port);
    const std::string portText = view.detailsText(*port);
    EXPECT_NE(portText.find("Slot path: MR00:00,00,E0\n"), std::string::npos) << portText;
    EXPECT_NE(portText.find("Cabled to: HostPortADev1 [03:00.1]"), std::string::npos) << portText;
}

// Wraps one or more device objects, already joined by commas, into the form that fromJson() reads.
std::string machine(const std::string& devices)
{
    return R"({"devices": [)" + devices + "]}";
}

// Two ports with the slot paths SA and SB. A chassis built below hangs on the one whose slot path
// it names as its upstream.
constexpr const char* kHost =
    R"({"location": "01:00.1", "deviceName": "Host", "hopsFromTerminal": 0,
        "downstreamPortName": ["A", "B"], "downstreamPortSlotPath": ["SA", "SB"]})";

// Gives no model name, which is why the expected change lines show "(none)" in its place.
std::string chassis(const char* location, const char* name, const char* upstream)
{
    return std::string(R"({"location": ")") + location + R"(", "deviceName": ")" + name +
           R"(", "upstreamPortSlotPath": ")" + upstream + R"("})";
}

TEST(cMachineView, MarksWhatARefreshChangedByIdentity)
{
    // X hangs on port A and Y on port B. Afterwards X is on port B, Y is gone and Z is new on port
    // A, so one refresh covers a move, a removal and an addition.
    const cMachineView before =
        cMachineView::fromJson(machine(std::string(kHost) + "," + chassis("03:00.1", "X", "SA") +
                                       "," + chassis("05:00.1", "Y", "SB")));
    cMachineView now =
        cMachineView::fromJson(machine(std::string(kHost) + "," + chassis("03:00.1", "X", "SB") +
                                       "," + chassis("07:00.1", "Z", "SA")));
    now.markChangesSince(before);
    // value() throws if the key is not in the tree, so a missing item fails the test and is not
    // mistaken for an unmarked one.
    const auto markOf = [&](const char* key) { return now.items()[now.find(key).value()].mark; };
    EXPECT_EQ(markOf("03:00.1"), eMark::kMoved);
    EXPECT_EQ(markOf("07:00.1"), eMark::kAdded);
    // A removed device has no item left that could carry a mark, so the port it hung on gets one.
    // An addition marks the new item itself, and the port above it stays unmarked.
    EXPECT_EQ(markOf("01:00.1 port 1"), eMark::kRemovedBelow) << "Y hung on port B";
    EXPECT_EQ(markOf("01:00.1"), eMark::kNone);
    EXPECT_EQ(markOf("01:00.1 port 0"), eMark::kNone);
    // The order is part of the check: the move comes first, then the removal, then the addition.
    EXPECT_EQ(now.changes(),
              (std::vector<std::string>{"moved: X [03:00.1] from Host port A to Host port B",
                                        "removed: Y [05:00.1] (none)",
                                        "added: Z [07:00.1] (none), below Host port A"}));
}

TEST(cMachineView, ASavedFileSaysThatTheCheckNeedsTheMachine)
{
    const cMachineView view = cMachineView::fromJson(machine(kHost));
    EXPECT_FALSE(view.isLive());
    // The one entry is the note that the check could not be made. A saved file must not look like
    // a machine without problems.
    ASSERT_EQ(view.problems().size(), 1u);
    EXPECT_NE(view.problems()[0].what.find("needs the live machine"), std::string::npos);
    EXPECT_EQ(view.summary(), "1 device");
    // "devices" has to be an array; a number in its place is refused with an exception and does
    // not give an empty view.
    EXPECT_THROW(cMachineView::fromJson("{\"devices\": 3}"), nKoVyrLs_15_0::cJsonRecordsError);
}

// A link below its maxima is a problem of the Problems pane, in --check's words.
TEST(cMachineViewDegradedLink, ListsTheLinkAsCheckDoes)
{
    const cMachineView view = cMachineView::live(1, "bin");
    ASSERT_FALSE(view.failure()) << view.failure()->statusLine;
    // Exactly one, since the problem is read by index below and a healthy link must not be listed
    // next to it.
    ASSERT_EQ(view.problems().size(), 1u);
    EXPECT_EQ(view.problems()[0].where, "Link");
    EXPECT_EQ(view.problems()[0].what,
              "link of HostPortADev2 [05:00.1] below HostPortADev1 port Out runs at 2.5 GT/s x4, "
              "below 16 GT/s x16 that both ends allow");
}

}  // namespace
}  // namespace nKoVyrView_15_0
