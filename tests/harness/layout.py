"""The program's window titles and where its controls are, for everything that drives it.

The titles are written out here, as a person reads them on the screen: a test that finds a window by one of them
also checks that the program shows it. The positions are read from the program's own layout (app/layout.h and
the control tables of app/startup.cpp), so that a control moved there is clicked where it now is; a layout this
reader no longer understands fails loudly at import rather than sending clicks to the wrong place.
"""

import re
from pathlib import Path

MAIN_TITLE = "TI-83 CE Premium -  Clipmill by Varnedo v2.1 (09-2016)"
DIALOG_TITLE = "Choisir votre image"
QUESTION_TITLE = "Info !"
COLOURS_TITLE = "Information"
# The toolkit floor of the whole-program benchmark (bench/qt_floor).
FLOOR_TITLE = "Clipmill toolkit floor"
FLOOR_DIALOG_TITLE = "Clipmill toolkit floor dialog"

SOURCE = Path(__file__).resolve().parents[2]
_NAME = r"[A-Za-z_]\w*"
_EXPRESSION = re.compile(r"^[\w\s+\-*/()]+$")


class LayoutUnknown(RuntimeError):
    pass


def _evaluate(expression, names):
    """The value of an integer constant expression of the layout (names, numbers, + - * / and brackets)."""
    expression = re.sub(r"//.*", "", expression).strip()
    if not _EXPRESSION.match(expression):
        raise LayoutUnknown(f"cannot read the layout expression {expression!r}")
    for name in re.findall(_NAME, expression):
        if name not in names:
            raise LayoutUnknown(f"the layout expression {expression!r} uses {name}, which is not a known constant")
    return int(eval(expression.replace("/", "//"), {"__builtins__": {}}, dict(names)))


def _constants(text, names):
    for name, expression in re.findall(rf"constexpr int ({_NAME}) = ([^;]+);", text):
        names[name] = _evaluate(expression, names)
    return names


def _centre(rect):
    x, y, width, height = rect
    return x + width // 2, y + height // 2


def _read_layout(source):
    layout = (source / "app" / "layout.h").read_text(encoding="utf-8")
    startup = (source / "app" / "startup.cpp").read_text(encoding="utf-8")
    names = _constants(startup, _constants(layout, {}))

    table = re.search(r"PushButtons\[\] = \{(.*?)\n\};", startup, re.S)
    call = re.search(r"CreatePushButton\(button\.Number, Rect\{(\w+), button\.Y, (\d+), (\d+)\}", startup)
    if table is None or call is None:
        raise LayoutUnknown("app/startup.cpp no longer has the push-button table this reader knows")
    x = _evaluate(call.group(1), names)
    width, height = int(call.group(2)), int(call.group(3))
    rects = {}
    for number, y in re.findall(rf"\{{({_NAME}), (-?\d+), \"", table.group(1)):
        rects[number] = (x, int(y), width, height)
    for number, fields in re.findall(rf"CreateImageButton\(({_NAME}), Rect\{{([^}}]*)\}}", startup):
        rects[number] = tuple(_evaluate(field, names) for field in fields.split(","))
    if not rects:
        raise LayoutUnknown("no buttons found in app/startup.cpp")
    return names, rects


_names, BUTTON_RECTS = _read_layout(SOURCE)
# Each button's middle in the main window's client area, by its name in app/controls.h (e.g. "EnterButton"), in the
# order the program creates them.
BUTTON_CENTRES = {name: _centre(rect) for name, rect in BUTTON_RECTS.items()}
# The buttons a person can click: one is placed above the client area, to be reached only by the keyboard.
VISIBLE_BUTTONS = [name for name, rect in BUTTON_RECTS.items() if rect[1] >= 0]

WINDOW_SIZE = (_names["WindowWidth"], _names["WindowHeight"])
# The 2D screen the picture and the selection are drawn on: (x, y, width, height) in the client area.
SCREEN_RECT = (_names["ScreenX"], _names["ScreenY"], _names["ScreenWidth"], _names["ScreenHeight"])
SCREEN_ORIGIN = SCREEN_RECT[:2]
