// The Win32 window pieces in one process, on a real desktop (scripts/test-windows-window.sh runs
// this suite under Wine on its Xvfb): the scroll box's bars and range, the image view painting
// only what came into view, the zoom keys reaching the box, the form maximising at once, labels
// fitting their text and the timers. The system's side goes through tests/support/Win32Messages.h.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ui/Widgets.h"
#include "ui/win32/ControlImpl.h"
#include "tests/support/Win32Messages.h"

namespace {

// Pixel (x, y) of the test pictures holds (x + 3 * y) mod 256.
void FillTestPicture(TBitmap& bitmap, int width, int height) {
    // The fill writes one byte per pixel through ScanLine, so it depends on the 8-bit format being
    // set before the size and the rows.
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        // Worked: pixel (100, 90) gets (100 + 270) % 256 = 114, so neighbouring rows and columns
        // always differ.
        for (int x = 0; x < width; ++x) row[x] = static_cast<uint8_t>((x + 3 * y) % 256);
    }
}

// A shown form with a 300 x 200 scroll box at (8, 8) showing a picture of width x height at 1:1.
struct TBoxOnForm {
    // Shows the form and pumps messages before returning, so a test finds the box already with its
    // window, its focus and its bars for the picture's size.
    TBoxOnForm(int width, int height) {
        form->SetClientSize(527, 336);
        // The box and the image are held as raw pointers that this struct never deletes; only the
        // form is in a unique_ptr.
        box = new TScrollBox(*form);
        box->SetBounds(8, 8, 300, 200);
        image = new TImage(*box);
        // AutoSize goes on before the picture is filled, so the image takes the picture's size and
        // the box scrolls it at 1:1.
        image->SetAutoSize(true);
        FillTestPicture(*image->Picture()->Bitmap(), width, height);
        form->Show();
        form->BringToForeground();
        // The focus on the box is what lets the key presses in the zoom tests reach it.
        box->SetFocus();
        HandleMessagesFor(300);
    }
    // The default member initializer runs before the constructor body, so the form already exists
    // when the body sets it up.
    std::unique_ptr<TForm> form = std::make_unique<TForm>();
    TScrollBox* box = nullptr;
    TImage* image = nullptr;
};

TEST(TScrollBox, ShowsABarWhereTheContentIsLargerThanTheRoomLeftAndKeepsPositionsInRange) {
    // The bars' thickness, from a picture that needs both.
    int barWidth = 0, barHeight = 0;
    // The first box, showing 1000 x 800, needs both bars. It gives the room, which is the client
    // area without bars, and each bar's thickness as room minus the client area shown.
    TSize room;
    {
        TBoxOnForm both(1000, 800);
        room = both.box->ClientSizeWithoutScrollBars();
        const TSize shown = both.box->ClientSize();
        barWidth = room.Width - shown.Width;
        barHeight = room.Height - shown.Height;
        // The box less a frame of a few pixels.
        EXPECT_LE(room.Width, 300);
        EXPECT_GE(room.Width, 292);
        // The frame takes the same amount from both sides, so the width and the height lose equal
        // pixels.
        EXPECT_EQ(300 - room.Width, 200 - room.Height);
    }
    ASSERT_GT(barWidth, 0);
    ASSERT_GT(barHeight, 0);

    struct Case {
        int width, height;
        bool horizontal, vertical;  // the bars expected
    };
    // Example with a room of 296 and bars 17 thick: a width of 288 fits 296 alone. The vertical
    // bar then leaves 279, so a horizontal bar is needed too. In the last case the horizontal bar
    // takes exactly the spare height, so no vertical bar appears.
    const Case cases[] = {
        {1000, 800, true, true},
        {100, 50, false, false},
        {1000, 50, true, false},
        {100, 800, false, true},
        // Narrow enough to fit, until the vertical bar takes its room: then both.
        {room.Width - barWidth / 2, 800, true, true},
        {room.Width, room.Height, false, false},
        {room.Width + 1, room.Height - barHeight, true, false},
    };
    // Each case builds its own form, and that form is gone at the end of the iteration.
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.width) + " x " + std::to_string(test.height));
        TBoxOnForm shown(test.width, test.height);
        const TSize client = shown.box->ClientSize();
        EXPECT_EQ(client.Width, room.Width - (test.vertical ? barWidth : 0));
        EXPECT_EQ(client.Height, room.Height - (test.horizontal ? barHeight : 0));
        int changes = 0, expectedChanges = 0, userScrolls = 0;
        shown.box->OnPositionChange = [&](TObject*) { ++changes; };
        shown.box->OnUserScroll = [&](TObject*) { ++userScrolls; };
        for (const TScrollBarKind bar : {TScrollBarKind::Horizontal, TScrollBarKind::Vertical}) {
            const bool vertical = bar == TScrollBarKind::Vertical;
            // The largest position is the content less the client area, and never below 0.
            // Example: 1000 wide in a client 279 wide gives 721, with 360 as the middle.
            const int most = std::max(0, (vertical ? test.height - client.Height : test.width - client.Width));
            EXPECT_EQ(most > 0, vertical ? test.vertical : test.horizontal);
            // To the end, back to 0, to the middle: each a change where the range allows one.
            expectedChanges += (most > 0) + (most > 0) + (most / 2 > 0);
            // 1000000 and -5 check the clamping to 0..most.
            shown.box->SetPosition(bar, 1000000);
            EXPECT_EQ(shown.box->Position(bar), most);
            shown.box->SetPosition(bar, -5);
            EXPECT_EQ(shown.box->Position(bar), 0);
            shown.box->SetPosition(bar, most / 2);
            EXPECT_EQ(shown.box->Position(bar), most / 2);
        }
        // The content moves against the positions.
        EXPECT_EQ(shown.image->Left(), -shown.box->Position(TScrollBarKind::Horizontal));
        EXPECT_EQ(shown.image->Top(), -shown.box->Position(TScrollBarKind::Vertical));
        EXPECT_EQ(changes, expectedChanges);
        // OnUserScroll must stay silent through every SetPosition call above.
        EXPECT_EQ(userScrolls, 0) << "the program's own scrolls are not the user's";
    }
}

TEST(TImage, PaintsWhatIsShownAndAfterAScrollOnlyWhatCameIntoView) {
    TBoxOnForm shown(1000, 800);
    const TSize client = shown.box->ClientSize();
    shown.image->Repaint();
    // Bounds takes left, top, width and height, as the checks below show. The first paint covers
    // just the client area in the image's coordinates.
    EXPECT_EQ(shown.image->LastPaintedArea(), Bounds(0, 0, client.Width, client.Height));

    shown.box->SetPosition(TScrollBarKind::Vertical, 30);
    // Pumping lets the paint caused by the scroll run before the area is read.
    HandlePendingMessages();
    // Scrolled by 30, the new rows start at the old bottom edge, client.Height, and are 30 high.
    EXPECT_EQ(shown.image->LastPaintedArea(), Bounds(0, client.Height, client.Width, 30)) << "the rows that came into view";
    shown.box->SetPosition(TScrollBarKind::Horizontal, 45);
    HandlePendingMessages();
    // The new columns start at client.Width and are 45 wide. Their top is the vertical position
    // 30.
    EXPECT_EQ(shown.image->LastPaintedArea(), Bounds(client.Width, 30, 45, client.Height)) << "the columns that came into view";

    // Past the picture's end nothing is painted from it.
    shown.image->Picture()->Bitmap()->SetSize(20, 10);
    shown.image->SetAutoSize(false);
    shown.image->SetSize(1000, 800);
    shown.box->SetPosition(TScrollBarKind::Vertical, 200);
    shown.image->Repaint();
    EXPECT_TRUE(shown.image->LastPaintedArea().IsEmpty());
}

TEST(TImageZoom, CtrlMinusAndCtrlZeroReachTheBoxWithTheKeyboard) {
    TBoxOnForm shown(1000, 800);
    new TImageZoom(shown.box, shown.image, shown.form.get());
    // The room is measured before zooming, since the fit is computed against the area without
    // bars.
    const TSize room = shown.box->ClientSizeWithoutScrollBars();
    PressWithCtrl(KeyMinus);
    // One step out: the largest power of two below 1, which is above the fit.
    EXPECT_EQ(shown.image->Zoom(), 0.5);
    EXPECT_EQ(shown.image->Width(), 500);
    EXPECT_EQ(shown.image->Height(), 400);
    PressWithCtrl(KeyZero);
    const double fit = std::min(room.Width / 1000.0, room.Height / 800.0);
    EXPECT_DOUBLE_EQ(shown.image->Zoom(), fit);
    EXPECT_LE(shown.image->Width(), room.Width);
    EXPECT_LE(shown.image->Height(), room.Height);
    // The fitted picture lies within the room, so the box drops both bars.
    EXPECT_EQ(shown.box->ClientSize(), room) << "a fitted picture needs no bars";
}

TEST(TImageZoom, HandsTheKeysItDoesNotTakeToTheFormWithTheirModifiers) {
    TBoxOnForm shown(1000, 800);
    auto* zoom = new TImageZoom(shown.box, shown.image, shown.form.get());
    std::vector<std::pair<TKey, TShiftState>> others;
    zoom->OnOtherKey = [&](TKey key, TShiftState shift) {
        // Only the three modifiers are kept, so other shift-state bits cannot upset the
        // comparison.
        others.emplace_back(key, shift & (ssShift | ssAlt | ssCtrl));
        return true;
    };
    // Alt with an arrow arrives as a system key and must still reach OnOtherKey with ssAlt.
    PressWith(KeyAlt, KeyRight);  // arrives as a system key
    PressWith(0, KeyBracketRight);
    PressWith(KeyControl, KeyLetterO);
    // Ctrl+Minus is kept by the zoom, so it is absent from others and the zoom goes to 0.5.
    PressWithCtrl(KeyMinus);  // the zoom's own
    const std::vector<std::pair<TKey, TShiftState>> expected{
        {TKey::Right, ssAlt}, {TKey::BracketRight, 0}, {TKey::O, ssCtrl}};
    EXPECT_EQ(others, expected);
    EXPECT_EQ(shown.image->Zoom(), 0.5);
}

TEST(TForm, KeepsItsClientSizeAndMaximisesBeforeMaximizeReturns) {
    TForm form;
    form.SetClientSize(527, 336);
    form.Show();
    // Pumping lets the shown window settle before its client size is checked.
    HandleMessagesFor(200);
    EXPECT_EQ(form.ClientWidth(), 527);
    EXPECT_EQ(form.ClientHeight(), 336);
    EXPECT_FALSE(form.Maximized());
    int resizes = 0, stateChanges = 0;
    form.OnResize = [&](TObject*) { ++resizes; };
    form.OnWindowStateChange = [&](TObject*) { ++stateChanges; };
    // No messages are pumped after Maximize, so the size and the state must already have changed
    // when it returns.
    form.Maximize();
    EXPECT_TRUE(form.Maximized());
    EXPECT_GT(form.ClientWidth(), 527) << "the maximised size, at once";
    EXPECT_GT(form.ClientHeight(), 336);
    EXPECT_GE(resizes, 1);
    // OnResize may fire more than once, while OnWindowStateChange fires exactly once.
    EXPECT_EQ(stateChanges, 1);
}

TEST(TLabel, FitsItsCaptionInTheFormsFont) {
    TForm form;
    form.SetFont("Tahoma", 11);
    TLabel* label = new TLabel(form);
    // An empty caption measures 0 wide.
    EXPECT_EQ(label->TextWidth(""), 0);
    EXPECT_LT(label->TextWidth("iiii"), label->TextWidth("WWWW")) << "a proportional font";
    label->SetCaption("Drop a GOES-16 .NetCDF file to read");
    const TSize fitted = label->FittedSize();
    // The label is still AutoSize here, so setting the caption sizes it to FittedSize.
    EXPECT_EQ(label->Width(), fitted.Width);
    EXPECT_EQ(label->Height(), fitted.Height);
    // An 11-pixel font's line.
    EXPECT_GE(fitted.Height, 11);
    EXPECT_LE(fitted.Height, 16);
    // One line with no padding: the fitted width is exactly the text's width.
    EXPECT_EQ(fitted.Width, label->TextWidth("Drop a GOES-16 .NetCDF file to read"));
    label->SetCaption("Width: 500   height: 500   at -137.00\xC2\xB0");
    EXPECT_EQ(label->Width(), label->TextWidth("Width: 500   height: 500   at -137.00\xC2\xB0"));
    EXPECT_GT(label->TextWidth("\xC2\xB0"), 0) << "UTF-8 beyond ASCII";
    const int width = label->Width();
    // With AutoSize off, a longer caption leaves the width as it was.
    label->SetAutoSize(false);
    label->SetCaption("a much longer caption than the one before it");
    EXPECT_EQ(label->Width(), width) << "without AutoSize the size stays";
}

// A right-aligned label kept at the form's right edge as its caption changes, as the readout is:
// the caption set first, then the label sized to it and moved.
void ShowRightAnchored(TLabel& label, const std::string& caption, int right, int top) {
    // The caption is set first so that FittedSize measures the new text. The height is kept, and
    // the label is then moved so its right edge sits at right.
    label.SetCaption(caption);
    label.SetSize(label.FittedSize().Width, label.Height());
    label.MoveTo(right - label.Width(), top);
    // Pumping lets the move and the paint finish before the pixels are read.
    HandleMessagesFor(150);
}

TEST(TLabel, RightAnchoredRepaintsWholeAsItsCaptionShrinksAndGrows) {
    TForm form;
    form.SetFont("Tahoma", 11);
    form.SetClientSize(700, 120);
    // The labels are set up as the readout is: no AutoSize, right-aligned and 16 high.
    auto makeLabel = [&form]() {
        TLabel* label = new TLabel(form);
        label->SetAutoSize(false);
        label->SetAlignment(taRightJustify);
        label->SetFixedHeight(16);
        return label;
    };
    TLabel* changing = makeLabel();
    TLabel* fresh = makeLabel();
    form.Show();
    form.BringToForeground();
    HandleMessagesFor(300);
    const std::string longer = "column 1869, row 1818, count 127, 290.53 K, latitude 33.7123456, longitude -115.9509509";
    const std::string shorter = "no data";
    const std::string last = "column 700, row 700, count 2047, 231.08 K, latitude 29.1234567, longitude -104.0000001";
    // The changing label goes long, then short, then last, while the fresh label shows last
    // directly. Pixels left over from an earlier caption would make the two differ.
    ShowRightAnchored(*changing, longer, 690, 20);
    ShowRightAnchored(*changing, shorter, 690, 20);
    ShowRightAnchored(*changing, last, 690, 20);
    ShowRightAnchored(*fresh, last, 690, 60);
    // Equal widths let the two pixel lists be compared index by index.
    ASSERT_EQ(changing->Width(), fresh->Width());
    const std::vector<unsigned> shown = ShownPixels(changing->Native().Window().Handle());
    const std::vector<unsigned> expected = ShownPixels(fresh->Native().Window().Handle());
    ASSERT_FALSE(expected.empty());
    // A label of one colour throughout would make the comparison prove nothing, so the fresh one
    // must show some text.
    EXPECT_NE(std::count(expected.begin(), expected.end(), expected.front()), static_cast<long>(expected.size()))
        << "the fresh label shows its text";
    size_t differing = 0;
    // The count stops at the shorter list.
    for (size_t index = 0; index < shown.size() && index < expected.size(); ++index) differing += shown[index] != expected[index];
    EXPECT_EQ(differing, 0u) << "pixels that differ from a fresh paint of the same caption";
}

TEST(TDropFileTarget, TakesFilesDroppedOnItsTargetOnlyWithTheirNamesInUtf8) {
    TBoxOnForm shown(100, 50);
    TDropFileTarget target(shown.form.get());
    // Setting the box as the target marks only the box's window as accepting files.
    target.SetTarget(shown.box);
    void* box = shown.box->Native().Window().Handle();
    void* form = shown.form->Native().Window().Handle();
    EXPECT_TRUE(AcceptsFiles(box));
    EXPECT_FALSE(AcceptsFiles(form)) << "nowhere else on the form";

    std::vector<std::vector<std::string>> drops;
    std::vector<TPoint> points;
    std::vector<int> effects;
    // Files() is copied at each drop, because the list is read while the drop is being handled.
    target.OnDrop = [&](TObject*, TShiftState, TPoint point, int& effect) {
        drops.push_back(target.Files());
        points.push_back(point);
        effects.push_back(effect);
    };
    // A name with bytes beyond ASCII in both the folder and the file must come back byte for byte.
    const std::string grusse = "Z:\\tmp\\Gr\xC3\xBC\xC3\x9F" "e\\\xE2\x84\x96 1.nc";
    DropFilesOn(box, {grusse}, 40, 30);
    DropFilesOn(box, {"Z:\\tmp\\a.nc", "Z:\\tmp\\b.nc"}, 5, 6);
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops[0], std::vector<std::string>{grusse});
    EXPECT_EQ(points[0], (TPoint{40, 30}));
    // The handler is given DROPEFFECT_COPY, and the point in the box's coordinates as dropped.
    EXPECT_EQ(effects[0], DROPEFFECT_COPY);
    EXPECT_EQ(drops[1], (std::vector<std::string>{"Z:\\tmp\\a.nc", "Z:\\tmp\\b.nc"}));

    // With the target unset, the box no longer accepts files.
    target.SetTarget(nullptr);
    EXPECT_FALSE(AcceptsFiles(box)) << "unset, the box takes no more drops";
}

TEST(TTimer, TicksEveryIntervalOrOnceWhenSingleShotAndNotAfterStop) {
    TTimer repeating(nullptr);
    TTimer once(nullptr);
    int repeats = 0, onces = 0;
    repeating.SetInterval(20);
    repeating.OnTimer = [&](TObject*) { ++repeats; };
    once.SetInterval(20);
    once.SetSingleShot(true);
    once.OnTimer = [&](TObject*) { ++onces; };
    repeating.Start();
    once.Start();
    // Over 400 at an interval of 20, only 3 ticks are required, leaving a wide margin for a slow
    // desktop.
    HandleMessagesFor(400);
    EXPECT_EQ(onces, 1);
    // A single-shot timer disables itself after its one tick.
    EXPECT_FALSE(once.Enabled());
    EXPECT_GE(repeats, 3);
    EXPECT_TRUE(repeating.Enabled());
    repeating.Stop();
    // The count is taken at Stop, and no tick may add to it afterwards.
    const int stopped = repeats;
    HandleMessagesFor(200);
    EXPECT_EQ(repeats, stopped);
}

}  // namespace

// The clipboard takes the text as Unicode text, read back here through the system's own calls; a
// later text replaces it.
TEST(Clipboard, HoldsTheTextAsUnicodeForAnyProgramToPaste) {
    // The text is set as UTF-8 and read back as wide text through the system's clipboard.
    ASSERT_TRUE(SetClipboardText("OR_ABI-L1b.nc: column 147, row 177, count 2189, 295.99 K, latitude 38.5000"));
    EXPECT_EQ(ClipboardUnicodeText(), L"OR_ABI-L1b.nc: column 147, row 177, count 2189, 295.99 K, latitude 38.5000");
    // Each multi-byte UTF-8 sequence must come back as one wide character.
    ASSERT_TRUE(SetClipboardText("caf\xC3\xA9 \xE2\x80\xA6 -137.00\xC2\xB0"));
    EXPECT_EQ(ClipboardUnicodeText(), L"caf\u00E9 \u2026 -137.00\u00B0");
}
