/*
 * Paints the tree's icons with GDI at the requested pixel size and collects them in one image
 * list. makeTreeImages draws each picture on a bitmap of its own, over a background colour that
 * the list then makes transparent. The drawing helpers work in fractions of the size, so the same
 * code serves every scaling. GDI handles are owned by scoped wrappers, and a selection has to end
 * before the object it selected is deleted or read.
 */
#include "tools/vyrview/TreeImages.h"

#include "kotumo/quarks/tUniqueHandleTemplated.h"
#include "tools/vyrview/vyrviewIds.h"

namespace nKoVyrView_15_0 {
namespace {

using tBitmap = nKoTumo_15_0::tUniqueHandleTemplated<HBITMAP, nullptr, DeleteObject>;
using tBrush = nKoTumo_15_0::tUniqueHandleTemplated<HBRUSH, nullptr, DeleteObject>;
using tPen = nKoTumo_15_0::tUniqueHandleTemplated<HPEN, nullptr, DeleteObject>;
using tDc = nKoTumo_15_0::tUniqueHandleTemplated<HDC, nullptr, DeleteDC>;

// Pixels of exactly this colour become transparent, so no drawing may use it for a visible part.
constexpr COLORREF kMask = RGB(255, 0, 255);

// Selects an object into a device context for the life of the object.
class cSelection {
public:
    // SelectObject returns the object it displaces, and the destructor puts that one back.
    cSelection(HDC dc, HGDIOBJ object) : dc(dc), old(SelectObject(dc, object)) {}
    ~cSelection() { SelectObject(dc, old); }
    cSelection(const cSelection&) = delete;
    cSelection& operator=(const cSelection&) = delete;

private:
    HDC dc;
    HGDIOBJ old;
};

void fill(HDC dc, const RECT& area, COLORREF colour)
{
    const tBrush brush(CreateSolidBrush(colour));
    FillRect(dc, &area, brush.get());
}

void frame(HDC dc, RECT area, COLORREF fillColour, COLORREF line, int width)
{
    const tBrush brush(CreateSolidBrush(fillColour));
    const tPen pen(CreatePen(PS_SOLID, width, line));
    // Declared after the brush and the pen, so destroyed before them: both leave the context
    // before DeleteObject runs on them.
    const cSelection withBrush(dc, brush.get());
    const cSelection withPen(dc, pen.get());
    RoundRect(dc, area.left, area.top, area.right, area.bottom, width * 3, width * 3);
}

// A device: a chassis with a row of lights; a port: a connector.
void drawBase(HDC dc, int size, bool port)
{
    // At size 16 the margin is 2 and the chassis spans x 2 to 14 and y 4 to 12; its line is 1
    // pixel wide up to size 16 and 2 from 17 to 32.
    const int m = size / 8;
    if (port) {
        frame(dc, {size / 4, size / 4, size - size / 4, size - size / 4}, RGB(253, 243, 220),
              RGB(160, 110, 20), (size + 15) / 16);
        return;
    }
    frame(dc, {m, size / 4, size - m, size - size / 4}, RGB(234, 242, 251), RGB(52, 73, 94),
          (size + 15) / 16);
    fill(dc, {size / 3, size / 2 - 1, size / 3 + size / 8, size / 2 + 1}, RGB(40, 160, 70));
}

void drawMark(HDC dc, int size, int image)
{
    // Half the thickness of a bar, rounded up: size 16 gives 2, so a bar covers 6 to 10.
    const int w = (size + 7) / 8;
    const int c = size / 2;
    switch (image) {
        case VYRVIEW_IMAGE_ADDED:  // a green plus
            fill(dc, {c - w, 2, c + w, size - 2}, RGB(30, 150, 60));
            fill(dc, {2, c - w, size - 2, c + w}, RGB(30, 150, 60));
            break;
        case VYRVIEW_IMAGE_MOVED: {  // a blue arrow to the right
            fill(dc, {2, c - w, size - size / 3, c + w}, RGB(30, 90, 200));
            // The head is built from columns that overlap and shrink towards the tip: at size 16
            // the first covers x 10 to 12 and y 3 to 13, the last x 14 to 16 and y 7 to 9.
            for (int i = 0; i < size / 3; ++i) {
                fill(dc,
                     {size - size / 3 + i - 1, c - size / 3 + i, size - size / 3 + i + 1,
                      c + size / 3 - i},
                     RGB(30, 90, 200));
            }
            break;
        }
        case VYRVIEW_IMAGE_RENAMED:  // a device with a purple bar over it: its name changed
            drawBase(dc, size, false);
            fill(dc, {1, 1, size - 1, 1 + 2 * w}, RGB(140, 60, 170));
            break;
        default:  // a red minus: a device was removed below this port
            drawBase(dc, size, true);
            fill(dc, {2, c - w, size - 2, c + w}, RGB(200, 40, 40));
            break;
    }
}

}  // namespace

HIMAGELIST makeTreeImages(int size)
{
    HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 6, 0);
    if (list == nullptr) {
        return nullptr;
    }
    const HDC screen = GetDC(nullptr);
    const tDc dc(CreateCompatibleDC(screen));
    // Pictures are appended, so the ascending order of the loop decides their index in the list.
    for (int image = VYRVIEW_IMAGE_DEVICE; image <= VYRVIEW_IMAGE_REMOVED_BELOW; ++image) {
        // Made from the screen's context, because a new memory context holds a monochrome bitmap
        // and would yield another one.
        const tBitmap bitmap(CreateCompatibleBitmap(screen, size, size));
        {
            // This inner scope takes the bitmap out of the context before ImageList_AddMasked
            // reads it.
            const cSelection drawing(dc.get(), bitmap.get());
            fill(dc.get(), {0, 0, size, size}, kMask);
            if (image <= VYRVIEW_IMAGE_PORT) {
                drawBase(dc.get(), size, image == VYRVIEW_IMAGE_PORT);
            } else {
                drawMark(dc.get(), size, image);
            }
        }
        ImageList_AddMasked(list, bitmap.get(), kMask);
    }
    ReleaseDC(nullptr, screen);
    return list;
}

}  // namespace nKoVyrView_15_0
