// The build's windows and the engine's callbacks: the twenty values as the
// fake engine keeps them and the callbacks called through them, the meter
// decision, the insert-disk dialog answered from a second thread, the first
// disk's label, the "Meter" window, dialog templates with a new font (on
// code page 932 too), the wizard's side picture by the display's depth and
// the icon replacement in a stub.
#include "build/build_settings.h"
#include "build/build_sfx.h"
#include "build/stub_icon.h"
#include "byte_order.h"
#include "engine_host/engine_binding.h"
#include "engine_host/engine_callbacks.h"
#include "program.h"
#include "resource_ids.h"
#include "ui/chdlgfnt.h"
#include "ui/disk_dialogs.h"
#include "ui/meter.h"
#include "ui/wizbmp.h"

#include "recording_seam.h"
#include "temp_folder.h"
#include "tkarc.h"

#include <string.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Binds the tests' fake engine, registers the callbacks with it and opens the progress dialog. The
// tests then fetch each value back by its number through slot_ and call it as the engine would, so
// the registration is tested together with the callbacks.
class EngineCallbacks : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    // The progress dialog below holds a meter control. Windows refuses to create a dialog with a
    // control of an unregistered class, so this call comes first.
    register_meter_class();
    ASSERT_TRUE(bind_engine(FidString(fake_engine_path("ok").c_str(), CodePage::kAnsi)));
    // fake_zip_slot is an export of the fake engine, so it can be looked up only after bind_engine
    // has set engine_module.
    slot_ = reinterpret_cast<void* (*)(int)>(
        reinterpret_cast<void*>(GetProcAddress(engine_module, "fake_zip_slot")));
    ASSERT_NE(nullptr, slot_);
    reset_build_settings();
    register_engine_callbacks();
    ASSERT_TRUE(create_span_progress_dialog());
  }
  // Undoes SetUp in reverse: the window first, then the engine, then the base fixture. cancel_flag
  // is a global that some tests leave set, and without the reset the next test would start
  // cancelled.
  void TearDown() override {
    destroy_span_progress_dialog();
    cancel_flag = 0;
    release_engine();
    BuilderTest::TearDown();
  }

  // Gives value n as a function of type Fn. The cast is unchecked: a type that does not match the
  // callback in that place still compiles and fails only when called, so number and type have to
  // be changed together.
  template <typename Fn>
  Fn slot(int n) {
    return reinterpret_cast<Fn>(slot_(n));
  }

  // The buffer starts zeroed, so a missing window or control gives an empty string. A text longer
  // than 511 characters comes back cut.
  std::string status() {
    char text[512] = {};
    GetDlgItemTextA(progress_window, IDC_PROGRESS_STATUS, text, sizeof text);
    return text;
  }

  HWND meter() { return GetDlgItem(progress_window, IDC_PROGRESS_METER); }

  // Takes the number of a value, counted from 1 to 20, and returns it as a bare pointer. Most
  // places hold a function, but 20 holds a text.
  void* (*slot_)(int) = nullptr;
};

TEST_F(EngineCallbacks, TheTwentyValuesInTheirPlaces) {
  EXPECT_EQ(nullptr, slot<EditEntryCommentFn>(1)(L"a.txt", nullptr, 0));
  EXPECT_EQ(nullptr, slot<EditArchiveCommentFn>(2)(nullptr, 0));
  // These places must stay null; a callback that slips one place along is caught here as well as
  // by the calls.
  for (int unused : {11, 12, 17, 19}) EXPECT_EQ(nullptr, slot_(unused)) << unused;
  char buffer[16] = "x";
  EXPECT_EQ(0, slot<LookupStringFn>(18)(902, buffer, sizeof buffer));
  EXPECT_EQ(0, reinterpret_cast<int (*)()>(slot_(9))());
  // Value 20 is a text rather than a function. The 62 characters compared are the 60 of the
  // sentence and its two line feeds; what follows them is not checked.
  EXPECT_EQ(0, strncmp(static_cast<const char*>(slot_(20)),
                       "There is not enough memory available for Tarlok to continue.\n\n", 62));
}

TEST_F(EngineCallbacks, StatusErrorsWarningsAndTheCancelPoll) {
  // Nothing has been reported yet, so this is the text the dialog was created with.
  EXPECT_EQ("Erstelle Datentr\xe4ger 1", status());
  slot<ShowStatusFn>(3)(0, "Kopiere a.zip");
  EXPECT_EQ("Kopiere a.zip", status());
  // 1 keeps the current status text and 0 puts it back. The text in between has to differ, or a
  // restore that did nothing would pass.
  slot<SaveRestoreStatusFn>(13)(1);
  slot<ShowStatusFn>(3)(0, "anders");
  slot<SaveRestoreStatusFn>(13)(0);
  EXPECT_EQ("Kopiere a.zip", status());

  // Three reports but two boxes: a warning whose second argument is 1 stays silent. The error's
  // number is worked into its text, while a warning's text is shown as it came.
  slot<ReportErrorFn>(4)(14, "Schreibfehler");
  slot<ReportWarningFn>(5)("Nur eine Warnung", 0);
  slot<ReportWarningFn>(5)("leise", 1);
  EXPECT_EQ((std::vector<std::string>{"Error (14): Schreibfehler\n", "Nur eine Warnung"}),
            box_texts());
  EXPECT_EQ(UINT(MB_OK | MB_ICONSTOP), seam.boxes[0].style);

  // An answer other than the fixture's usual one shows that the box's result is handed back to the
  // engine unchanged.
  seam.box_answer = IDRETRY;
  EXPECT_EQ(IDRETRY, slot<ShowMessageBoxFn>(10)(nullptr, "Frage", "Titel", MB_RETRYCANCEL));
  // The call passed a null owner, and the box must still belong to the progress window.
  EXPECT_EQ(progress_window, seam.boxes.back().owner);

  EXPECT_EQ(0, slot<PollCancelFn>(6)());
  set_cancel_flag();
  EXPECT_EQ(1, slot<PollCancelFn>(6)());
}

TEST_F(EngineCallbacks, SlotSixteenCannotWriteAndAnswersFive) {
  // The path arrives as wide characters and appears in the box as ANSI text. The answer 5 comes
  // back after the box has been shown.
  EXPECT_EQ(5, reinterpret_cast<int(TK_CALL*)(const wchar_t*)>(slot_(16))(L"A:\\a.exe"));
  ASSERT_EQ(1u, seam.boxes.size());
  EXPECT_EQ("Auf A:\\a.exe kann nicht geschrieben werden.", seam.boxes[0].text);
  EXPECT_EQ(UINT(MB_OK), seam.boxes[0].style);
  EXPECT_EQ(progress_window, seam.boxes[0].owner);
}

// 301 ms after the start, 10 per cent done (10 / 3 tenths) shows the meter;
// 30 per cent (30 / 3) keeps it hidden for the run. (30 rather than the
// limit's neighbour 20, so that a slow machine's extra tenth of a second
// cannot turn the answer.)
TEST_F(EngineCallbacks, TheMeterShowsOnlyForASlowRun) {
  // The hidden case runs first and the shown one second. Registering again and hiding the meter
  // starts the second pass afresh, so nothing of the first decision may carry over.
  for (unsigned percent : {30u, 10u}) {
    register_engine_callbacks();
    ShowWindow(meter(), SW_HIDE);
    // With a total of 100 the amount done is also the percentage, so the values passed below can
    // be read as per cent.
    slot<StartProgressFn>(7)(100);
    EXPECT_EQ(100, SendMessageA(meter(), kMeterGetRange, 0, 0));
    EXPECT_EQ(0, SendMessageA(meter(), kMeterGetPosition, 0, 0));
    slot<SetProgressFn>(8)(0);
    slot<SetProgressFn>(8)(1);  // before 301 ms: nothing decided
    EXPECT_FALSE(IsWindowVisible(meter()));
    // 320 ms lies past the 301 ms mark and still counts as three tenths, which gives 10 / 3 = 3
    // and 30 / 3 = 10 for the two passes.
    Sleep(320);
    slot<SetProgressFn>(8)(percent);
    EXPECT_EQ(LRESULT(percent), SendMessageA(meter(), kMeterGetPosition, 0, 0));
    EXPECT_EQ(percent == 10, IsWindowVisible(meter()) != FALSE) << percent;
    // Now about 640 ms have gone, six tenths. Deciding afresh would give 31 / 6 = 5 in the first
    // pass, no more than the 20 / 4 = 5 that the comment above counts as turned, so a meter still
    // hidden shows that the first answer was kept.
    Sleep(320);
    slot<SetProgressFn>(8)(percent + 1);  // decided: the answer stays
    EXPECT_EQ(percent == 10, IsWindowVisible(meter()) != FALSE) << percent;
  }
}

// Answers the insert-disk dialog from a second thread once it shows:
// ticks or clears the check box, then presses `button`; the prompt it saw.
class DiskDialogAnswer {
 public:
  // Must be constructed on the thread that will open the dialog: the owner's id is taken here,
  // before the new thread runs, and only that thread's windows are searched. The dialog call
  // itself blocks, which is why the answer has to come from elsewhere.
  DiskDialogAnswer(int button, bool tick)
      : thread_([this, button, tick, owner = GetCurrentThreadId()] {
          // Looks every 20 ms for at most 500 rounds, about 10 seconds, and ends early when the
          // destructor sets done_.
          for (int i = 0; i < 500 && !done_; ++i) {
            HWND dialog = find(owner);
            if (dialog != nullptr) {
              char text[256] = {};
              GetDlgItemTextA(dialog, IDC_INSERT_DISK_TEXT, text, sizeof text);
              prompt_ = text;
              // Read before the next step changes the check box, so it shows the state the dialog
              // opened with.
              ticked_ = IsDlgButtonChecked(dialog, IDC_WIPE_DISK) == BST_CHECKED;
              // Sent rather than posted: the call returns once the box has its new state, so the
              // button press that follows finds it set.
              SendMessageA(GetDlgItem(dialog, IDC_WIPE_DISK), BM_SETCHECK,
                           tick ? BST_CHECKED : BST_UNCHECKED, 0);
              // Posted, so this thread does not wait while the dialog handles the button and
              // closes.
              PostMessageA(dialog, WM_COMMAND, button, 0);
              return;
            }
            Sleep(20);
          }
        }) {}
  // Ends the search if no dialog ever came, then joins. prompt() may have joined already, hence
  // the check; destroying a std::thread that is still joinable would terminate the program.
  ~DiskDialogAnswer() {
    done_ = true;
    if (thread_.joinable())
      thread_.join();
  }
  // Waits for the thread to finish before reading, because prompt_ is written there without a
  // lock. A second call skips the join and returns the same text.
  std::string prompt() {
    if (thread_.joinable())
      thread_.join();
    return prompt_;
  }
  // Written by the thread without a lock, so read it only after prompt() has returned.
  bool ticked_ = false;

 private:
  // Knows the dialog by its prompt control, not by title or class. Returning FALSE stops the
  // enumeration at the first match.
  static BOOL CALLBACK is_disk_dialog(HWND window, LPARAM out) {
    if (GetDlgItem(window, IDC_INSERT_DISK_TEXT) == nullptr)
      return TRUE;
    *reinterpret_cast<HWND*>(out) = window;
    return FALSE;
  }
  // Returns null while no such dialog is open. The result of EnumThreadWindows is ignored, as it
  // is FALSE for a stopped search too.
  static HWND find(DWORD thread) {
    HWND found = nullptr;
    EnumThreadWindows(thread, is_disk_dialog, reinterpret_cast<LPARAM>(&found));
    return found;
  }

  // Atomic because the test's thread sets it while the other one polls it.
  std::atomic<bool> done_{false};
  std::string prompt_;
  // Has to stay the last member. Members are initialised in the order of declaration, and the
  // thread starts at once and uses done_, prompt_ and ticked_.
  std::thread thread_;
};

TEST_F(EngineCallbacks, DiskPromptsAnswerOneThreeOrTwo) {
  const char format[] = "Bitte legen Sie Datentr\xe4ger %d in Laufwerk %s ein.";
  struct Case {
    int button;
    bool wipe_before, tick;
    int answer;
    bool cancelled;
  } cases[] = {{IDOK, false, false, 1, false},
               {IDOK, true, true, 3, false},
               {IDCANCEL, false, false, 2, true}};
  for (const Case& c : cases) {
    // The flags are globals, and the callback is expected to set them, so each case starts from
    // zero.
    cancel_flag = 0;
    disk_requested = 0;
    // Preset so that the dialog's check box should open in the same state, which ticked reports
    // below.
    build_settings.wipe_disk = c.wipe_before;
    int answer;
    std::string prompt;
    bool ticked;
    {
      DiskDialogAnswer driver(c.button, c.tick);
      // Blocks until the driver's thread has pressed the button. The disk number 2 and the drive,
      // passed as wide text, fill the %d and %s of the ANSI format.
      answer = slot<AskInsertDiskFn>(14)(2, L"A:", format);
      prompt = driver.prompt();
      ticked = driver.ticked_;
    }
    EXPECT_EQ(c.answer, answer);
    EXPECT_EQ("Bitte legen Sie Datentr\xe4ger 2 in Laufwerk A: ein.", prompt);
    EXPECT_EQ(c.wipe_before, ticked);
    EXPECT_EQ(1, disk_requested);
    EXPECT_EQ(c.cancelled, cancel_flag != 0);
    // After Cancel the wipe setting is not checked; the dialog's tick is only expected to be taken
    // over with OK.
    if (!c.cancelled) {
      EXPECT_EQ(c.tick, build_settings.wipe_disk != 0);
    }
  }
  // A ready text leaves the disk-requested flag alone.
  disk_requested = 0;
  // The last case was the cancelled one, so its flag is cleared before the next dialog.
  cancel_flag = 0;
  DiskDialogAnswer driver(IDOK, false);
  EXPECT_EQ(1, slot<AskInsertDiskTextFn>(15)("Legen Sie den letzten Datentr\xe4ger ein."));
  EXPECT_EQ("Legen Sie den letzten Datentr\xe4ger ein.", driver.prompt());
  EXPECT_EQ(0, disk_requested);
}

class FirstDiskLabel : public BuilderTest {};

// The number is read as decimal, so 012 is 12 and not octal 10, and one character between the #
// and the digits is passed over, be it a blank or a dot. No digits there, or another beginning,
// gives -1.
TEST_F(FirstDiskLabel, ReadsTheNumberBehindPkback) {
  const struct {
    const char* label;
    int number;
  } cases[] = {{"PKBACK# 001", 1}, {"PKBACK# 012", 12}, {"PKBACK#.3", 3},
               {"PKBACK#", -1},   {"PKBACK# X", -1},   {"DISK 001", -1}};
  for (const auto& c : cases) {
    seam.labels['A'] = c.label;
    EXPECT_EQ(c.number, check_first_disk_label("A:\\")) << c.label;
  }
  // A drive with no label recorded at all gives the same -1 as a label that does not fit.
  seam.labels.clear();
  EXPECT_EQ(-1, check_first_disk_label("A:\\"));
}

// Shows a meter on its own, outside any dialog, and reads its pixels back from the screen.
class MeterWindow : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    register_meter_class();
    // A popup without a border has a client area of the full 200 pixels, so one per cent of the
    // bar is 2 pixels. It is topmost because a pixel covered by another window cannot be read.
    window_ = CreateWindowExA(WS_EX_TOPMOST, kMeterClass, "", WS_POPUP | WS_VISIBLE, 10, 10,
                              200, 20, nullptr, nullptr, program_instance, nullptr);
    ASSERT_NE(nullptr, window_);
  }
  void TearDown() override {
    DestroyWindow(window_);
    BuilderTest::TearDown();
  }
  COLORREF pixel(int x) {
    // Lets a pending paint run first; otherwise the pixel could still belong to the bar before the
    // last message.
    UpdateWindow(window_);
    HDC dc = GetDC(window_);
    const COLORREF colour = GetPixel(dc, x, 1);
    ReleaseDC(window_, dc);
    return colour;
  }
  HWND window_ = nullptr;
};

TEST_F(MeterWindow, RangeAndPositionFillTheBar) {
  // The defaults of a new meter: range 100, position 50. The position is never set in this test,
  // so the checks below depend on this 50.
  EXPECT_EQ(100, SendMessageA(window_, kMeterGetRange, 0, 0));
  EXPECT_EQ(50, SendMessageA(window_, kMeterGetPosition, 0, 0));
  EXPECT_EQ(DLGC_STATIC, SendMessageA(window_, WM_GETDLGCODE, 0, 0));
  const COLORREF filled = GetSysColor(COLOR_HIGHLIGHT);
  const COLORREF rest = GetSysColor(COLOR_HIGHLIGHTTEXT);

  // 50 of 200: a quarter filled.
  SendMessageA(window_, kMeterSetRange, 200, 0);
  EXPECT_EQ(200, SendMessageA(window_, kMeterGetRange, 0, 0));
  // 50 of 200 is 25 per cent, so the edge lies at 200 * 25 / 100 = 50 pixels. The probes at 45 and
  // 55 stand 5 pixels to either side of it.
  EXPECT_EQ(filled, pixel(10));
  EXPECT_EQ(filled, pixel(45));
  EXPECT_EQ(rest, pixel(55));
  EXPECT_EQ(rest, pixel(190));

  // Range 0 counts as 0 per cent: nothing filled.
  SendMessageA(window_, kMeterSetRange, 0, 0);
  // The position is still 50, so a plain division by the range would fail here. Pixel 45 was
  // filled a moment ago, which also shows that the change of range repaints the bar.
  EXPECT_EQ(rest, pixel(2));
  EXPECT_EQ(rest, pixel(45));
}

class DialogTemplates : public BuilderTest {
 protected:
  static INT_PTR CALLBACK procedure(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG;
  }
  // If the dialog has no font of its own, WM_GETFONT answers null, GetObjectA fills nothing in and
  // the zeroed structure gives an empty name.
  static std::string face_of(HWND dialog) {
    LOGFONTA font = {};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)), sizeof font,
               &font);
    return font.lfFaceName;
  }
  // Keeps the dialog's font and ends it with 7.
  static INT_PTR CALLBACK modal_procedure(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG)
      return FALSE;
    modal_font = {};
    // The font has to be copied while the dialog exists, since the caller gets control back only
    // after the window is gone.
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)),
               sizeof modal_font, &modal_font);
    EndDialog(dialog, 7);
    return TRUE;
  }
  // Static because a dialog procedure has no object to store into. The procedure clears it on each
  // run, so one pass never sees the font of the pass before.
  static LOGFONTA modal_font;
  static std::string item_text(HWND dialog, int item) {
    char text[64] = {};
    GetDlgItemTextA(dialog, item, text, sizeof text);
    return text;
  }
};

LOGFONTA DialogTemplates::modal_font;

// Test templates of template_test.rc: 7100 classic without a font, 7200
// extended with a face name longer than the new one.
TEST_F(DialogTemplates, AFontIsInsertedOrReplacedAndTheItemsMove) {
  for (int id : {7100, 7200}) {
    HWND dialog = create_dialog_with_font(program_instance, MAKEINTRESOURCEA(id), nullptr,
                                          procedure, 0, "Arial", 10);
    ASSERT_NE(nullptr, dialog) << id;
    EXPECT_EQ("Arial", face_of(dialog)) << id;
    // The items follow the font in a template, each on a 4-byte boundary, so a font of another
    // length moves them all. The second text is found only if the walk past the first item was
    // right as well.
    EXPECT_EQ("Eins", item_text(dialog, id + 1)) << id;
    EXPECT_EQ("Zwei", item_text(dialog, id + 2)) << id;
    DestroyWindow(dialog);
  }
  EXPECT_TRUE(seam.boxes.empty());
}

TEST_F(DialogTemplates, AMissingTemplateShowsTheXxdmsgBoxes) {
  // Each failing call leaves two boxes, one from the search for the resource and one naming it. A
  // numbered resource is named by its number, a named one by its name, and the results differ:
  // null here, -1 for the modal form.
  EXPECT_EQ(nullptr, create_dialog_with_font(program_instance, MAKEINTRESOURCEA(7999), nullptr,
                                             procedure, 0, "Arial", 10));
  EXPECT_EQ(-1, dialog_box_with_font(program_instance, "KEINER", nullptr, procedure, 0,
                                     "Arial", 10));
  EXPECT_EQ((std::vector<std::string>{
                "Internal Error: FindResource failed",
                "Internal error: load_dialog_template failed for resource 7999",
                "Internal Error: FindResource failed",
                "Internal error: load_dialog_template failed for KEINER"}),
            box_texts());
  for (const RecordedBox& box : seam.boxes) {
    EXPECT_EQ("xxdmsg", box.caption);
    EXPECT_EQ(nullptr, box.owner);
    EXPECT_EQ(UINT(MB_OK | MB_ICONSTOP), box.style);
  }
}

// On code page 932 the dialogs take the face and size of strings 20000 and
// 20001 ("MS Shell Dlg", "8" in the German table); elsewhere the template's
// own font (7100 has none: the system font, no WM_GETFONT answer).
TEST_F(DialogTemplates, OnCodePage932DialogsTakeStrings20000And20001) {
  HDC screen = GetDC(nullptr);
  // A negative height means the height of the characters without the leading. At 96 dots per inch
  // this is -MulDiv(8, 96, 72) = -11.
  const LONG eight_points = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  for (UINT code_page : {932u, 1252u}) {
    seam.code_page = code_page;
    const std::string face = code_page == 932 ? "MS Shell Dlg" : "";
    // Without a font the structure stays zeroed, so height 0 and an empty face stand for the
    // system font.
    const LONG height = code_page == 932 ? eight_points : 0;

    HWND dialog = create_dialog_for_code_page(7100, nullptr, procedure);
    ASSERT_NE(nullptr, dialog) << code_page;
    LOGFONTA font = {};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)), sizeof font,
               &font);
    EXPECT_EQ(face, font.lfFaceName) << code_page;
    EXPECT_EQ(height, font.lfHeight) << code_page;
    EXPECT_EQ("Zwei", item_text(dialog, 7102)) << code_page;
    DestroyWindow(dialog);

    // The modal form ends with the procedure's 7, which no failure would give, and has to choose
    // the same font as the modeless one above.
    EXPECT_EQ(7, dialog_box_for_code_page(7100, nullptr, modal_procedure)) << code_page;
    EXPECT_EQ(face, modal_font.lfFaceName) << code_page;
    EXPECT_EQ(height, modal_font.lfHeight) << code_page;
  }
  EXPECT_TRUE(seam.boxes.empty());
}

// The wizard's side picture: its header and colour table as the resource
// holds them.
struct PictureResource {
  LONG width = 0, height = 0;
  std::vector<PALETTEENTRY> palette;  // the table's blue, green, red turned round
};

// A name that is not in the program gives a picture of 0 x 0 with an empty palette, which the test
// checks for before it uses the sizes.
PictureResource picture_resource(const char* name) {
  PictureResource picture;
  HRSRC found = FindResourceA(program_instance, name, RT_BITMAP);
  const auto* header =
      static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(program_instance, found)));
  if (header == nullptr)
    return picture;
  picture.width = header->biWidth;
  picture.height = header->biHeight;
  // The colour table begins right behind the header, whose own length is in biSize.
  const auto* table = reinterpret_cast<const RGBQUAD*>(
      reinterpret_cast<const uint8_t*>(header) + header->biSize);
  // Takes a full table, 16 colours at 4 bits and 256 at 8. It does not read biClrUsed, so a
  // picture with a shortened table or more than 8 bits per pixel would need other code here.
  for (int i = 0; i < 1 << header->biBitCount; ++i)
    picture.palette.push_back({table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0});
  return picture;
}

// Gives the picture a control of a class whose painting is left wholly to paint_wizard_bitmap,
// inside a frame that the placement is measured against.
class WizardPicture : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    WNDCLASSA picture_class = {};
    picture_class.lpfnWndProc = control_procedure;
    picture_class.hInstance = program_instance;
    picture_class.lpszClassName = "WizardPictureTest";
    RegisterClassA(&picture_class);
    frame_ = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 400, nullptr,
                             nullptr, program_instance, nullptr);
  }
  void TearDown() override {
    // The picture is kept outside the fixture and has to be freed here, so that the next test does
    // not start with it loaded.
    free_wizard_bitmap();
    DestroyWindow(frame_);
    BuilderTest::TearDown();
  }
  // Control 8106 of the frame: painted by the wizard's picture.
  static LRESULT CALLBACK control_procedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
    if (message != WM_PAINT)
      return DefWindowProcA(window, message, wparam, lparam);
    // Nothing else validates the control, so whether an update area remains after a paint depends
    // on this call alone. The test below measures exactly that.
    paint_wizard_bitmap(window);
    return 0;
  }
  HWND frame_ = nullptr;
};

// Displays of 8 bits per pixel or more: the 256-colour picture (120 x 240),
// or the smaller one (90 x 180) where it passes its control by more than 2
// pixels; fewer: the 16-colour one (90 x 180). The control shrinks to the
// picture around its centre, and the palette is the picture's colour table.
// A paint that comes while the picture loads (here while the depth is asked
// for) draws nothing and leaves the control waiting for the next one.
TEST_F(WizardPicture, TheDisplaysDepthChoosesThePictureAndItsPalette) {
  const struct {
    int depth, width, height;
    const char* picture;
  } cases[] = {{32, 200, 300, "WIZ_DEFAULT_BMP256B"}, {8, 200, 300, "WIZ_DEFAULT_BMP256B"},
               {24, 100, 200, "WIZ_DEFAULT_BMP"},     {8, 100, 200, "WIZ_DEFAULT_BMP"},
               {4, 200, 300, "WIZ_DEFAULT_BMP16"},    {1, 100, 200, "WIZ_DEFAULT_BMP16"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " at depth " + std::to_string(c.depth));
    const PictureResource expected = picture_resource(c.picture);
    ASSERT_FALSE(expected.palette.empty());
    HWND control = CreateWindowExA(0, "WizardPictureTest", "", WS_CHILD | WS_VISIBLE, 10, 10,
                                   c.width, c.height, frame_, nullptr, program_instance, nullptr);
    seam.depth = c.depth;
    bool waiting_after_paint_during_load = false;
    // Called from inside load_wizard_bitmap. The redraw forces a paint at that moment, and an
    // update area that is still there afterwards means the paint was put off, not lost.
    seam.on_colour_depth = [&] {
      RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      waiting_after_paint_during_load = GetUpdateRect(control, nullptr, FALSE) != FALSE;
    };
    load_wizard_bitmap(true, control);
    // The function refers to locals of this loop pass, so it must be gone before they are.
    seam.on_colour_depth = nullptr;
    EXPECT_TRUE(waiting_after_paint_during_load);
    UpdateWindow(control);
    EXPECT_FALSE(GetUpdateRect(control, nullptr, FALSE));

    RECT placed;
    GetWindowRect(control, &placed);
    // GetWindowRect answers in screen coordinates; the two corners are turned into the frame's, in
    // which the control was created at 10, 10.
    MapWindowPoints(nullptr, frame_, reinterpret_cast<POINT*>(&placed), 2);
    // For 90 x 180 in a control of 100 x 200 this gives left 10 + 10 / 2 = 15 and top 10 + 20 / 2
    // = 20; for 120 x 240 in 200 x 300 it gives 50 and 40.
    const LONG left = 10 + (c.width - expected.width) / 2;
    const LONG top = 10 + (c.height - expected.height) / 2;
    EXPECT_EQ((std::vector<LONG>{left, top, left + expected.width, top + expected.height}),
              (std::vector<LONG>{placed.left, placed.top, placed.right, placed.bottom}));

    HPALETTE palette = wizard_palette();
    ASSERT_NE(nullptr, palette);
    // With a null buffer GetPaletteEntries only returns the number of entries, which sizes the
    // vector for the second call.
    std::vector<PALETTEENTRY> entries(GetPaletteEntries(palette, 0, 0, nullptr));
    GetPaletteEntries(palette, 0, UINT(entries.size()), entries.data());
    EXPECT_TRUE(entries.size() == expected.palette.size() &&
                memcmp(entries.data(), expected.palette.data(),
                       entries.size() * sizeof(PALETTEENTRY)) == 0)
        << entries.size() << " entries";
    DestroyWindow(control);
  }
}

// An icon file of images of the given sizes (bytes of each image).
std::string icon_file(const std::vector<uint32_t>& sizes, uint16_t type = 1) {
  // A 6-byte header and 16 bytes per image, with the images behind them. For one image of 744
  // bytes the data starts at 22 and the file has 766 bytes; with no sizes only the header is left,
  // with count 0.
  std::string file(6 + 16 * sizes.size(), '\0');
  write_u16_le(reinterpret_cast<uint8_t*>(&file[2]), type);
  write_u16_le(reinterpret_cast<uint8_t*>(&file[4]), uint16_t(sizes.size()));
  uint32_t offset = uint32_t(file.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    uint8_t* entry = reinterpret_cast<uint8_t*>(&file[6 + 16 * i]);
    entry[0] = entry[1] = 32;
    // The entry's fields in order: planes, bits per pixel, length of the image and its offset from
    // the start of the file.
    write_u16_le(entry + 4, 1);
    write_u16_le(entry + 6, 4);
    write_u32_le(entry + 8, sizes[i]);
    write_u32_le(entry + 12, offset);
    offset += sizes[i];
  }
  // The images are filler bytes, not real pictures, so the tests check only sizes, ids and the
  // group. They are appended after the entries are written, because growing the string may move it
  // and leave entry pointers stale.
  for (uint32_t size : sizes) file.append(size, char(0x40 + size % 7));
  return file;
}

std::string stub_copy(TempFolder& folder) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string stub(path);
  // Cuts the test program's own path behind its last backslash, so the stub is found relative to
  // the program and not to the current folder.
  stub.resize(stub.rfind('\\') + 1);
  stub += "..\\sfxstub\\sfxstub-std-en.exe";
  std::ifstream in(stub, std::ios::binary);
  return folder.MakeFile("stub.exe", std::string(std::istreambuf_iterator<char>(in), {}));
}

// The stub's group 1: its image ids, and the group resource's size.
std::vector<uint32_t> group_ids(const std::string& program, DWORD* group_size = nullptr) {
  uint32_t ids[32];
  uint32_t total = 0;
  const uint32_t count =
      read_icon_group(FidString(program.c_str(), CodePage::kAnsi), 32, ids, &total, 1);
  if (group_size != nullptr) {
    // Mapped as data only: the stub's resources can be read without running any of its code.
    HMODULE module = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // Looks under language 0x409 only. A group stored under another language counts as missing and
    // gives size 0.
    HRSRC group = FindResourceExA(module, RT_GROUP_ICON, MAKEINTRESOURCEA(1), 0x409);
    *group_size = group != nullptr ? SizeofResource(module, group) : 0;
    FreeLibrary(module);
  }
  // The count returned may be larger than the 32 places given, so it is capped before the ids are
  // copied.
  return std::vector<uint32_t>(ids, ids + (count < 32 ? count : 32));
}

TEST_F(BuilderTest, IconReplacementMapsTheImagesOntoIds) {
  TempFolder folder;
  const std::string stub = stub_copy(folder);
  const std::vector<uint32_t> standard = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(standard, group_ids(stub));
  uint32_t ids[9];
  uint32_t total = 0;
  read_icon_group(FidString(stub.c_str(), CodePage::kAnsi), 9, ids, &total, 1);
  // The total size of the stub's nine images. The refused icon below has 25,065 bytes, a single
  // byte more.
  EXPECT_EQ(25064u, total);

  // Refusals leave the stub's group as it was.
  const struct {
    const char* name;
    std::string icon;
    bool not_icon, too_large;
  } refusals[] = {
      {"a bitmap", "BM" + std::string(100, 'x'), true, false},
      {"no images", icon_file({}), true, false},
      {"an image outside the file", icon_file({744}).substr(0, 400), true, false},
      {"25,065 bytes", icon_file({25065}), false, true},
      {"type 2", icon_file({744}, 2), true, false},
  };
  // One stub serves all cases, so each refusal must leave it untouched for the next. The icon cut
  // to 400 bytes still has an entry that promises data from 22 to 766.
  for (const auto& r : refusals) {
    const std::string icon = folder.MakeFile("bad.ico", r.icon);
    EXPECT_FALSE(replace_stub_icon(FidString(stub.c_str(), CodePage::kAnsi),
                                   FidString(icon.c_str(), CodePage::kAnsi), 1, true))
        << r.name;
    // Both flags are checked every time. The type 2 case comes after the one that is too large, so
    // a flag left over from that one would show.
    EXPECT_EQ(r.not_icon, icon_not_an_icon_file) << r.name;
    EXPECT_EQ(r.too_large, icon_too_large) << r.name;
    EXPECT_EQ(standard, group_ids(stub)) << r.name;
  }

  // One 744-byte image: a 34-byte group naming id 1.
  const std::string one = folder.MakeFile("one.ico", icon_file({744}));
  EXPECT_TRUE(replace_stub_icon(FidString(stub.c_str(), CodePage::kAnsi),
                                FidString(one.c_str(), CodePage::kAnsi), 1, true));
  DWORD group_size = 0;
  EXPECT_EQ(std::vector<uint32_t>{1}, group_ids(stub, &group_size));
  // The group takes 20 bytes and 14 for each image: 34 here, and 20 + 14 * 12 = 188 for the twelve
  // below.
  EXPECT_EQ(34u, group_size);

  // Twelve small images: ids 1 to 9 again (what the stub's group named
  // then: only 1), so a fresh stub: 1-9 reused, 10-12 added.
  const std::string fresh = stub_copy(folder);
  // Twelve times 300 is 3,600 bytes, far below the size limit, so the number of images alone is
  // being tried.
  const std::string twelve = folder.MakeFile("twelve.ico", icon_file(std::vector<uint32_t>(12, 300)));
  EXPECT_TRUE(replace_stub_icon(FidString(fresh.c_str(), CodePage::kAnsi),
                                FidString(twelve.c_str(), CodePage::kAnsi), 1, true));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
            group_ids(fresh, &group_size));
  EXPECT_EQ(20u + 14 * 12, group_size);
}

TEST_F(BuilderTest, TheIconStepRunsOnlyOnTheNtFamilyOtherThan52) {
  TempFolder folder;
  const std::string icon = folder.MakeFile("one.ico", icon_file({744}));
  const struct {
    uint8_t nt, nt_5_2;
    bool replaced;
  } cases[] = {{1, 0, true}, {1, 1, false}, {0, 0, false}};
  for (const auto& c : cases) {
    // Each case gets a new copy, since a replaced icon would change what the next one counts.
    const std::string stub = stub_copy(folder);
    reset_build_settings();
    build_settings.icon_file = FidString(icon.c_str(), CodePage::kAnsi);
    build_settings.nt_family = c.nt;
    build_settings.nt_5_2 = c.nt_5_2;
    apply_icon_file(FidString(stub.c_str(), CodePage::kAnsi));
    // The replacement icon has one image and the stub's own group nine, so the number of ids tells
    // whether the step ran.
    EXPECT_EQ(c.replaced ? 1u : 9u, group_ids(stub).size()) << int(c.nt) << int(c.nt_5_2);
  }
  EXPECT_TRUE(seam.boxes.empty());
  // A refusal shows its box and the build goes on.
  const std::string stub = stub_copy(folder);
  // The last case left nt_family at 0, which would skip the step before the icon was looked at.
  build_settings.nt_family = 1;
  build_settings.nt_5_2 = 0;
  build_settings.icon_file =
      FidString(folder.MakeFile("big.ico", icon_file({30000})).c_str(), CodePage::kAnsi);
  apply_icon_file(FidString(stub.c_str(), CodePage::kAnsi));
  ASSERT_EQ(1u, seam.boxes.size());
  // A position of 0 means the box's text begins with these words; what follows them is left open.
  EXPECT_EQ(0u, seam.boxes[0].text.find("Die angegebene Symboldatei enth\xe4lt zu viele Symbole"));
}

}  // namespace
