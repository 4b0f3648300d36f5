#!/usr/bin/env python3
"""Writes the program's artwork (resources/art/*.svg).

Every picture the windows show is a vector drawing made here from one palette and
a handful of shapes, so the look stays coherent: dark window chrome, light panels,
one azure accent. Strips and sheets keep the geometry the windows rely on: a button
strip is four frames side by side (normal, hover, pressed, disabled), the dialog
sheet is rows of 75 x 29 cells (normal, hover, pressed, disabled).

Run it after changing the look:  python3 resources/make_art.py
"""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "art")
FONT = "Inter"

# Palette.
INK0 = "#0f131c"      # deepest chrome
INK1 = "#161c28"      # window chrome
INK2 = "#1d2433"      # raised chrome
INK3 = "#273146"      # hover on chrome
LINE_DARK = "#2c3850"
TEXT_DIM = "#8e9bb2"
TEXT_ON_DARK = "#e8edf5"
PANEL = "#f4f6fa"
PANEL_LINE = "#dfe4ec"
TEXT_DARK = "#1f2937"
TEXT_MUTED = "#7b8698"
ACCENT = "#0a84ff"
ACCENT_HI = "#3a9dff"
ACCENT_LO = "#0062d6"
ACCENT_DEEP = "#004fb0"
VIOLET = "#6d5dfc"
DANGER = "#e5484d"
DANGER_LO = "#c0363b"


def svg(w, h, body, defs=""):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
            f'version="1.2" baseProfile="tiny" width="{w}" height="{h}" viewBox="0 0 {w} {h}">\n'
            f'<defs>{defs}</defs>\n{body}\n</svg>\n')


def lin(id_, c1, c2, x1=0, y1=0, x2=0, y2=1, stops=None):
    s = stops or [(0, c1, 1), (1, c2, 1)]
    st = "".join(f'<stop offset="{o}" stop-color="{c}" stop-opacity="{a}"/>' for o, c, a in s)
    return (f'<linearGradient id="{id_}" x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}">{st}</linearGradient>')


def rad(id_, stops, cx=0.5, cy=0.5, r=0.5):
    st = "".join(f'<stop offset="{o}" stop-color="{c}" stop-opacity="{a}"/>' for o, c, a in stops)
    return f'<radialGradient id="{id_}" cx="{cx}" cy="{cy}" r="{r}">{st}</radialGradient>'


def rrect(x, y, w, h, r, fill="none", stroke=None, sw=1, extra=""):
    s = f' stroke="{stroke}" stroke-width="{sw}"' if stroke else ""
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" ry="{r}" fill="{fill}"{s} {extra}/>'


def text(x, y, s, size=12, weight=400, fill=TEXT_DARK, anchor="start", extra=""):
    s = s.replace("&", "&amp;").replace("<", "&lt;")
    return (f'<text x="{x}" y="{y}" font-family="{FONT}" font-size="{size}" font-weight="{weight}" '
            f'fill="{fill}" text-anchor="{anchor}" {extra}>{s}</text>')


# Icons on a 24 x 24 grid, drawn with strokes or fills in the given colour.
def icon(name, color, x, y, size=16, sw=2.0):
    k = size / 24.0
    stroke = (f'fill="none" stroke="{color}" stroke-width="{sw / k:.2f}" '
              f'stroke-linecap="round" stroke-linejoin="round"')
    fill = f'fill="{color}"'
    d = {
        "play": f'<path d="M8 5.5 L19 12 L8 18.5 Z" {fill}/>',
        "pause": f'<rect x="6.5" y="5" width="4" height="14" rx="1" {fill}/><rect x="13.5" y="5" width="4" height="14" rx="1" {fill}/>',
        "stop": f'<rect x="6" y="6" width="12" height="12" rx="2" {fill}/>',
        "prev": f'<rect x="5" y="5.5" width="3" height="13" rx="1" {fill}/><path d="M19 5.5 L9.5 12 L19 18.5 Z" {fill}/>',
        "next": f'<rect x="16" y="5.5" width="3" height="13" rx="1" {fill}/><path d="M5 5.5 L14.5 12 L5 18.5 Z" {fill}/>',
        "capture": (f'<path d="M4 8.5 h3.2 l1.6 -2.5 h6.4 l1.6 2.5 H20 a1.5 1.5 0 0 1 1.5 1.5 v8 a1.5 1.5 0 0 1 -1.5 1.5 H4 '
                    f'a1.5 1.5 0 0 1 -1.5 -1.5 v-8 a1.5 1.5 0 0 1 1.5 -1.5 Z" {stroke}/>'
                    f'<circle cx="12" cy="13.5" r="3.2" {stroke}/>'),
        "help": (f'<circle cx="12" cy="12" r="9" {stroke}/>'
                 f'<path d="M9.3 9.4 a2.8 2.8 0 1 1 3.9 2.6 c-0.8 0.4 -1.2 0.9 -1.2 1.8 v0.6" {stroke}/>'
                 f'<circle cx="12" cy="17.2" r="1.3" {fill}/>'),
        "about": (f'<circle cx="12" cy="12" r="9" {stroke}/><path d="M12 11.2 v5.3" {stroke}/>'
                  f'<circle cx="12" cy="7.7" r="1.25" {fill}/>'),
        "home": f'<path d="M4 11 L12 4.5 L20 11 M6 9.5 V19.5 H10.5 V14.5 H13.5 V19.5 H18 V9.5" {stroke}/>',
        "email": (f'<rect x="3.5" y="6" width="17" height="12.5" rx="2" {stroke}/>'
                  f'<path d="M4.5 7.5 L12 13 L19.5 7.5" {stroke}/>'),
        "folder": (f'<path d="M3.5 7 a1.5 1.5 0 0 1 1.5 -1.5 h4.2 l2 2 H19 a1.5 1.5 0 0 1 1.5 1.5 v8.5 '
                   f'a1.5 1.5 0 0 1 -1.5 1.5 H5 a1.5 1.5 0 0 1 -1.5 -1.5 Z" {stroke}/>'),
        "export": (f'<path d="M12 4 v10.5 M7.5 10 L12 14.5 L16.5 10" {stroke}/>'
                   f'<path d="M5 15.5 v2.5 a1.5 1.5 0 0 0 1.5 1.5 h11 a1.5 1.5 0 0 0 1.5 -1.5 v-2.5" {stroke}/>'),
        "close": f'<path d="M7 7 L17 17 M17 7 L7 17" {stroke}/>',
        "minimise": f'<path d="M6.5 12.5 H17.5" {stroke}/>',
        "sparkle": (f'<path d="M12 3.5 L13.9 10.1 L20.5 12 L13.9 13.9 L12 20.5 L10.1 13.9 L3.5 12 L10.1 10.1 Z" {fill}/>'),
        "chevron": f'<path d="M9.5 6.5 L15 12 L9.5 17.5" {stroke}/>',
        "film": (f'<rect x="3.5" y="5" width="17" height="14" rx="2" {stroke}/>'
                 f'<path d="M7.5 5 v14 M16.5 5 v14 M3.5 9.5 h4 M3.5 14.5 h4 M16.5 9.5 h4 M16.5 14.5 h4" {stroke}/>'),
        "message": (f'<path d="M5 5.5 h14 a2 2 0 0 1 2 2 v8 a2 2 0 0 1 -2 2 h-7.5 l-4.5 3.5 v-3.5 H5 a2 2 0 0 1 -2 -2 v-8 a2 2 0 0 1 2 -2 Z" {stroke}/>'
                    f'<path d="M7.5 10 h9 M7.5 13.5 h6" {stroke}/>'),
    }[name]
    return f'<g transform="translate({x} {y}) scale({k:.4f})">{d}</g>'


def logo_mark(x, y, size, gid="lg"):
    """The product's mark: two film frames, the front one carrying a play sign."""
    k = size / 64.0
    body = (
        f'<rect x="4" y="4" width="40" height="40" rx="9" fill="none" stroke="url(#{gid}b)" stroke-width="4"/>'
        f'<rect x="18" y="18" width="42" height="42" rx="10" fill="url(#{gid})"/>'
        f'<rect x="18" y="18" width="42" height="21" rx="10" fill="#ffffff" fill-opacity="0.12"/>'
        f'<path d="M33 29 L47.5 39 L33 49 Z" fill="#ffffff"/>'
    )
    defs = (lin(gid, ACCENT_HI, VIOLET, 0, 0, 1, 1) + lin(gid + "b", "#7fbfff", "#8f84ff", 0, 0, 1, 1))
    return f'<g transform="translate({x} {y}) scale({k:.4f})">{body}</g>', defs


# ---------------------------------------------------------------- button strips

def strip(name, w, h, frame_fn, defs=""):
    frames = "".join(f'<g transform="translate({k * w} 0)">{frame_fn(k, w, h)}</g>' for k in range(4))
    write(name, svg(4 * w, h, frames, defs))


def titlebar_button(kind):
    """Minimise, exit and the dialogs' close tabs, on dark chrome."""
    def frame(k, w, h):
        bg = {0: None, 1: INK3 if kind == "minimise" else DANGER,
              2: INK2 if kind == "minimise" else DANGER_LO, 3: None}[k]
        col = {0: "#aab5c8", 1: "#ffffff", 2: "#ffffff", 3: "#4a5568"}[k]
        out = ""
        if bg:
            out += rrect(0.5, 0, w - 1, h - 0.5, 5, bg)
            out += rrect(0.5, 0, w - 1, 6, 0, bg)  # square top edge against the window's
        out += icon(kind, col, (w - 14) / 2, (h - 14) / 2, 14, 1.7)
        return out
    return frame


def chip_dark(icon_name):
    """Playback buttons: small raised chips on the dark stage."""
    def frame(k, w, h):
        bg, line, col = {
            0: (INK2, LINE_DARK, "#c9d3e3"),
            1: (INK3, "#46587c", "#ffffff"),
            2: ("url(#chipP)", ACCENT_LO, "#ffffff"),
            3: ("#181e2a", "#222a3a", "#3f4a5d"),
        }[k]
        return (rrect(1.5, 1.5, w - 3, h - 3, 7, bg, line, 1) +
                icon(icon_name, col, (w - 16) / 2, (h - 16) / 2, 16, 2.0))
    return frame, lin("chipP", ACCENT_HI, ACCENT_LO)


def ghost_dark(icon_name, label):
    """Footer links on the dark chrome: icon and word, a soft pill on hover."""
    def frame(k, w, h):
        col = {0: "#a3afc3", 1: "#ffffff", 2: "#ffffff", 3: "#4a5568"}[k]
        bg = {1: INK3, 2: ACCENT_LO}.get(k)
        out = rrect(0.5, 0.5, w - 1, h - 1, h / 2 - 0.5, bg) if bg else ""
        out += icon(icon_name, col, 7, (h - 13) / 2, 13, 1.9)
        out += text(24, h / 2 + 4, label, 11, 500, col)
        return out
    return frame


def accent_button(icon_name, label, radius=8, size=12, icon_size=16):
    def frame(k, w, h):
        fill = {0: "url(#acN)", 1: "url(#acH)", 2: "url(#acP)", 3: "#2a3243"}[k]
        col = "#ffffff" if k != 3 else "#6b778c"
        out = ""
        if k == 1:
            out += rrect(0.5, 0.5, w - 1, h - 1, radius + 1, ACCENT, None, extra='fill-opacity="0.25"')
        out += rrect(1.5, 1.5, w - 3, h - 3, radius, fill, None)
        if k != 3:
            out += rrect(1.5, 1.5, w - 3, (h - 3) / 2, radius, "#ffffff", None, extra='fill-opacity="0.10"')
        # icon + label centred as a group
        tw = len(label) * size * 0.58
        gw = icon_size + 6 + tw
        x0 = (w - gw) / 2
        out += icon(icon_name, col, x0, (h - icon_size) / 2, icon_size, 2.1)
        out += text(x0 + icon_size + 6, h / 2 + size * 0.36, label, size, 600, col)
        return out
    defs = (lin("acN", ACCENT_HI, ACCENT_LO) + lin("acH", "#5aaeff", "#0a74ee") +
            lin("acP", ACCENT_LO, ACCENT_DEEP))
    return frame, defs


def icon_button(icon_name, radius=4, icon_size=12):
    """A small square accent button with an icon only (the export dialog's folder button)."""
    def frame(k, w, h):
        fill = {0: "url(#acN)", 1: "url(#acH)", 2: "url(#acP)", 3: "#e6eaf0"}[k]
        col = "#ffffff" if k != 3 else "#a7b0be"
        out = ""
        if k == 1:
            out += rrect(0, 0, w, h, radius + 1, ACCENT, None, extra='fill-opacity="0.25"')
        out += rrect(1, 1, w - 2, h - 2, radius, fill, None)
        out += icon(icon_name, col, (w - icon_size) / 2, (h - icon_size) / 2, icon_size, 2.0)
        return out
    defs = (lin("acN", ACCENT_HI, ACCENT_LO) + lin("acH", "#5aaeff", "#0a74ee") +
            lin("acP", ACCENT_LO, ACCENT_DEEP))
    return frame, defs


def light_secondary(icon_name, label, trailing=None):
    """A white button with a thin outline, for the light panels."""
    def frame(k, w, h):
        bg, line, col = {
            0: ("#ffffff", "#cbd3df", TEXT_DARK),
            1: ("#eef6ff", "#86bcff", ACCENT_LO),
            2: ("#d9eaff", ACCENT, ACCENT_DEEP),
            3: ("#f1f3f6", "#e0e4ea", "#a7b0be"),
        }[k]
        out = rrect(0.5, 0.5, w - 1, h - 1, 6, bg, line, 1)
        x = 8
        if icon_name:
            out += icon(icon_name, ACCENT if k in (0, 1) else col, x, (h - 14) / 2, 14, 2.0)
            x += 19
        out += text(x, h / 2 + 4, label, 11, 600, col)
        if trailing:
            out += icon(trailing, col, w - 18, (h - 12) / 2, 12, 2.2)
        return out
    return frame


# ------------------------------------------------------------ dialog sprite sheet

def sheet():
    rows = ["Open", "Save", "OK", "Cancel", "Yes", "Close", "Yes to all", "No", "Apply"]
    # One primary answer per dialog: "Yes to all" stands beside OK in the overwrite
    # question, so it keeps the plain look.
    primary = {"OK", "Yes", "Open", "Save", "Apply"}
    out = ""
    for r, label in enumerate(rows):
        for c in range(4):
            x, y = c * 75, r * 29
            if label in primary:
                fill = {0: "url(#acN)", 1: "url(#acH)", 2: "url(#acP)", 3: "#c9d0db"}[c]
                line = None
                col = "#ffffff"
            else:
                fill, line, col = {
                    0: ("#ffffff", "#c3ccd9", TEXT_DARK),
                    1: ("#eef6ff", "#86bcff", ACCENT_LO),
                    2: ("#d9eaff", ACCENT, ACCENT_DEEP),
                    3: ("#f1f3f6", "#e0e4ea", "#a7b0be"),
                }[c]
            g = rrect(x + 2.5, y + 2.5, 70, 24, 6, fill, line, 1)
            if label in primary and c < 3:
                g += rrect(x + 2.5, y + 2.5, 70, 12, 6, "#ffffff", None, extra='fill-opacity="0.10"')
            g += text(x + 37.5, y + 18.5, label, 12, 600, col, "middle")
            out += g
    defs = (lin("acN", ACCENT_HI, ACCENT_LO) + lin("acH", "#5aaeff", "#0a74ee") +
            lin("acP", ACCENT_LO, ACCENT_DEEP))
    write("main_button3", svg(300, 261, out, defs))


# ---------------------------------------------------------------- backgrounds

def window_frame(w, h, fill):
    """The window's fill and a hairline just inside its rounded outline."""
    return (rrect(0, 0, w, h, 0, fill) +
            rrect(1.5, 1.5, w - 3, h - 3, 4.5, "none", "#ffffff", 1, 'stroke-opacity="0.07"'))


def main_background():
    W, H = 790, 530
    mark, mdefs = logo_mark(14, 9, 26, "lgm")
    defs = (lin("chrome", "#1b2231", "#121722") + mdefs +
            rad("glow", [(0, ACCENT, 0.22), (1, ACCENT, 0)], 0.5, 0.5, 0.5) +
            lin("card", "#fbfcfe", "#f1f4f8") +
            lin("track", "#0d1119", "#121824"))
    b = window_frame(W, H, "url(#chrome)")
    # A soft light behind the preview, as if the screen glowed.
    b += '<ellipse cx="260" cy="246" rx="300" ry="210" fill="url(#glow)"/>'
    # Header: mark, name, subtitle.
    b += mark
    b += text(48, 27, "Framewell", 17, 700, TEXT_ON_DARK)
    b += text(143, 27, "SWF to GIF and picture converter", 11, 400, TEXT_DIM)
    b += '<path d="M12 42.5 H778" stroke="#ffffff" stroke-opacity="0.06" stroke-width="1"/>'
    # Movie path field.
    b += text(22, 69, "MOVIE", 9, 700, "#6f7d96", extra='letter-spacing="1"')
    b += rrect(91.5, 50.5, 280, 28, 7, INK0, LINE_DARK, 1)
    b += icon("film", "#5c6a84", 70, 57, 14, 2.0)
    # One card: the preview's bezel around the black panel (87..405) above, the
    # transport and timeline tray below a rule at 406, wide enough for the range
    # markers (408..426) to stand inside it over the strip.
    b += rrect(16.5, 82.5, 487, 384, 9, INK2, LINE_DARK, 1)
    b += f'<path d="M17 406 V92 Q17 83 26 83 H494 Q503 83 503 92 V406 Z" fill="{INK0}"/>'
    b += f'<path d="M17 406.5 H503" stroke="{LINE_DARK}" stroke-width="1"/>'
    b += '<path d="M265.5 421 V460" stroke="#ffffff" stroke-opacity="0.07"/>'
    # The frame strip's empty track, shown until a movie paints the strip over it.
    b += rrect(274.5, 429.5, 218, 10, 5, "#0d1119", LINE_DARK, 1)
    # Inspector card on the right.
    b += rrect(507.5, 50.5, 274, 416, 10, "url(#card)", "#ffffff", 1, 'stroke-opacity="0.6"')
    for y, label in ((64, "MOVIE"), (145, "OUTPUT"), (298, "SAMPLING"), (413, "EFFECT")):
        b += text(519, y, label, 9, 700, "#8a95a8", extra='letter-spacing="1"')
    for y in (132.5, 285.5, 401.5):
        b += f'<path d="M519 {y} H770" stroke="{PANEL_LINE}" stroke-width="1"/>'
    # Footer.
    b += '<path d="M12 484.5 H500" stroke="#ffffff" stroke-opacity="0.06" stroke-width="1"/>'
    b += text(640, 500, "", 10, 400, TEXT_DIM, "end")
    write("main_background", svg(W, H, b, defs))


def splash():
    W, H = 430, 239
    mark, mdefs = logo_mark(40, 62, 84, "lgs")
    defs = (lin("sbg", "#1d2638", "#0e121b", 0, 0, 1, 1) + mdefs +
            rad("sg1", [(0, ACCENT, 0.45), (1, ACCENT, 0)]) +
            rad("sg2", [(0, VIOLET, 0.40), (1, VIOLET, 0)]) +
            lin("sline", ACCENT_HI, VIOLET, 0, 0, 1, 0))
    b = rrect(0, 0, W, H, 0, "url(#sbg)")
    b += '<ellipse cx="70" cy="40" rx="190" ry="150" fill="url(#sg1)"/>'
    b += '<ellipse cx="400" cy="230" rx="200" ry="150" fill="url(#sg2)"/>'
    # Film sprockets along the top and bottom edges.
    for x in range(14, W, 22):
        b += rrect(x, 10, 11, 7, 2, "#ffffff", None, extra='fill-opacity="0.06"')
        b += rrect(x, H - 17, 11, 7, 2, "#ffffff", None, extra='fill-opacity="0.06"')
    b += mark
    b += text(146, 112, "Framewell", 40, 700, "#ffffff")
    b += rrect(148, 126, 62, 3, 1.5, "url(#sline)")
    b += text(148, 152, "SWF movies into animated GIFs", 13, 400, "#b9c4d8")
    b += text(148, 170, "and still pictures", 13, 400, "#b9c4d8")
    b += text(W - 20, H - 28, "Version 3.5", 10, 500, "#7f8ca5", "end")
    b += rrect(0.5, 0.5, W - 1, H - 1, 0, "none", "#ffffff", 1, 'stroke-opacity="0.08"')
    write("splash", svg(W, H, b, defs))


def about_background():
    W, H = 400, 234
    mark, mdefs = logo_mark(24, 40, 58, "lga")
    defs = (lin("abg", "#1d2638", "#10141d", 0, 0, 1, 1) + mdefs +
            rad("ag1", [(0, ACCENT, 0.40), (1, ACCENT, 0)]) +
            rad("ag2", [(0, VIOLET, 0.35), (1, VIOLET, 0)]))
    b = rrect(0, 0, W, 146, 0, "url(#abg)")
    b += '<ellipse cx="40" cy="20" rx="170" ry="120" fill="url(#ag1)"/>'
    b += '<ellipse cx="380" cy="150" rx="170" ry="110" fill="url(#ag2)"/>'
    # The light lower part covers the glows' spill.
    b += rrect(0, 146, W, H - 146, 0, PANEL)
    b += text(20, 19, "About", 11, 600, "#aab5c8")
    b += mark
    b += text(98, 80, "Framewell", 30, 700, "#ffffff")
    b += text(99, 104, "SWF to GIF and picture converter", 12, 400, "#b9c4d8")
    b += text(356, 81, "Version", 10, 500, "#8e9bb2", "end")
    b += '<path d="M0 146.5 H400" stroke="#ffffff" stroke-opacity="0.08"/>'
    b += '<path d="M24 200.5 H376" stroke="#dfe4ec"/>'
    b += rrect(1.5, 1.5, W - 3, H - 3, 4.5, "none", "#000000", 1, 'stroke-opacity="0.18"')
    write("about_background", svg(W, H, b, defs))


def dialog_background(name, W, H, title, icon_name=None, footer_y=None):
    mark, mdefs = logo_mark(12, 7, 18, "lgd" + name)
    defs = lin("dbg", "#1b2231", "#151b27") + mdefs
    b = rrect(0, 0, W, H, 0, "#fbfcfe")
    b += rrect(0, 0, W, 32, 0, "url(#dbg)")
    b += mark
    b += text(38, 21, title, 12, 600, TEXT_ON_DARK)
    if footer_y is not None:
        b += rrect(0, footer_y, W, H - footer_y, 0, PANEL)
        b += f'<path d="M0 {footer_y + 0.5} H{W}" stroke="{PANEL_LINE}"/>'
    if icon_name:
        b += f'<circle cx="32" cy="78" r="17" fill="{ACCENT}" fill-opacity="0.12"/>'
        b += icon(icon_name, ACCENT, 21, 67, 22, 1.9)
    b += rrect(1.5, 1.5, W - 3, H - 3, 4.5, "none", "#000000", 1, 'stroke-opacity="0.18"')
    write(name, svg(W, H, b, defs))


def strip_art():
    # The frame strip's background (219 x 15) and one column of its fill (1 x 15).
    defs = lin("tr", "#0c1018", "#141a25")
    b = rrect(0.5, 2.5, 218, 10, 5, "url(#tr)", LINE_DARK, 1)
    for i in range(0, 21):
        x = 6 + i * 207 / 20
        hgt = 4 if i % 5 == 0 else 2
        b += f'<path d="M{x:.2f} {7.5 - hgt / 2} V{7.5 + hgt / 2}" stroke="#3a4863" stroke-width="1"/>'
    write("strip_background", svg(219, 15, b, defs))
    write("strip_fill", svg(1, 15, '<rect x="0" y="4" width="1" height="7" fill="url(#sf)"/>',
                            lin("sf", ACCENT_HI, ACCENT_LO)))
    # Range markers: pins pointing down at the strip.
    for name, col in (("marker_start", "#34d399"), ("marker_end", "#f472b6")):
        write(name, svg(11, 18, f'<path d="M1 1.5 H10 V11 L5.5 17 L1 11 Z" fill="{col}" '
                                f'stroke="#0d1119" stroke-width="1"/>'))
    write("work_bar", svg(207, 4, rrect(0, 0, 207, 4, 2, "url(#wb)"), lin("wb", "#34d399", "#f472b6", 0, 0, 1, 0)))


EFFECTS = ["None", "Black/White", "GrayScale", "Emboss", "Invert", "Blur", "Sharpen", "Noise",
           "Brighten", "Red", "Green", "Blue"]


def effect_icons():
    """ImageList1: one 32 x 32 icon per effect, a small landscape as the effect shows it."""
    def scene(sky, sun, hill, extra=""):
        return (rrect(1, 1, 30, 30, 7, sky) + f'<circle cx="22" cy="10.5" r="4.5" fill="{sun}"/>' +
                f'<path d="M1 24 L11 14 L18 21 L22 17 L31 25 V24 a7 7 0 0 1 -7 7 H8 a7 7 0 0 1 -7 -7 Z" fill="{hill}"/>' +
                extra)
    looks = [
        scene("#5aa9ff", "#ffd166", "#2f9e6e"),
        scene("#ffffff", "#000000", "#000000", rrect(1.5, 1.5, 29, 29, 6.5, "none", "#000000", 1)),
        scene("#a8a8a8", "#e6e6e6", "#5a5a5a"),
        scene("#8f8f8f", "#b8b8b8", "#6d6d6d", '<path d="M11 14.6 L18 21.6" stroke="#d0d0d0" stroke-width="1.2"/>'),
        scene("#a55600", "#002e99", "#d06191"),
        scene("#8cc2ff", "#ffe3a3", "#6dbb98", rrect(1, 1, 30, 30, 7, "#ffffff", None, extra='fill-opacity="0.35"')),
        scene("#2f86ff", "#ffcc33", "#137a4d", '<path d="M1 24 L11 14 L18 21 L22 17 L31 25" fill="none" stroke="#ffffff" stroke-width="1.4"/>'),
        scene("#5aa9ff", "#ffd166", "#2f9e6e", "".join(
            f'<rect x="{x}" y="{y}" width="1.6" height="1.6" fill="#ffffff" fill-opacity="0.8"/>'
            for x, y in ((5, 6), (13, 9), (8, 17), (26, 20), (16, 27), (24, 4), (4, 28), (20, 13)))),
        scene("#a9d3ff", "#fff1c2", "#82cfaa"),
        scene("#5a0000", "#ff4b4b", "#2e0000"),
        scene("#004a1e", "#3cff86", "#00a845"),
        scene("#00285c", "#5aa9ff", "#0a4fc4"),
    ]
    for i, body in enumerate(looks):
        write(f"effect_{i:02d}", svg(32, 32, body))


def effects_panel_art():
    W, H = 202, 529
    defs = lin("pbg", "#1b2231", "#121722")
    b = rrect(0, 0, W, H, 0, "url(#pbg)")
    b += text(12, 16, "Effects", 11, 600, "#aab5c8")
    b += rrect(0.5, 0.5, W - 1, H - 1, 0, "none", "#ffffff", 1, 'stroke-opacity="0.07"')
    write("effects_background", svg(W, H, b, defs))

    def effect_button(tag):
        def frame(k, w, h):
            bg = {1: INK3, 2: ACCENT_LO}.get(k)
            col = {0: "#c9d3e3", 1: "#ffffff", 2: "#ffffff", 3: "#4a5568"}[k]
            out = rrect(1.5, 2.5, w - 3, h - 5, 8, bg) if bg else ""
            out += f'<use xlink:href="#eff{tag}" transform="translate(10 6) scale(0.875)"/>'
            out += text(48, h / 2 + 4.5, EFFECTS[tag], 12, 500, col)
            return out
        return frame
    # Effect buttons embed their icons once and reuse them in each frame.
    for tag in range(12):
        icon_svg = open(os.path.join(OUT, f"effect_{tag:02d}.svg")).read()
        inner = icon_svg.split("</defs>\n", 1)[1].rsplit("</svg>", 1)[0]
        strip(f"effect_button_{tag:02d}", 192, 40, effect_button(tag), f'<g id="eff{tag}">{inner}</g>')


def form_controls():
    """Indicators and arrows of the standard controls on the light panels."""
    write("arrow_down", svg(8, 5, f'<path d="M1 1 L4 4 L7 1" fill="none" stroke="{TEXT_MUTED}" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>'))
    write("arrow_up", svg(8, 5, f'<path d="M1 4 L4 1 L7 4" fill="none" stroke="{TEXT_MUTED}" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>'))
    write("radio_off", svg(14, 14, f'<circle cx="7" cy="7" r="6" fill="#ffffff" stroke="#b7c1d0" stroke-width="1"/>'))
    write("radio_on", svg(14, 14, f'<circle cx="7" cy="7" r="6" fill="{ACCENT}"/><circle cx="7" cy="7" r="2.5" fill="#ffffff"/>'))
    write("radio_disabled", svg(14, 14, f'<circle cx="7" cy="7" r="6" fill="#eef1f5" stroke="#d5dbe4" stroke-width="1"/>'))
    write("check_off", svg(14, 14, rrect(1, 1, 12, 12, 3, "#ffffff", "#b7c1d0", 1)))
    write("check_on", svg(14, 14, rrect(0.5, 0.5, 13, 13, 3.5, ACCENT) +
                      '<path d="M3.8 7.2 L6 9.4 L10.3 4.8" fill="none" stroke="#ffffff" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>'))


def app_icon():
    mark, mdefs = logo_mark(6, 6, 52, "lgi")
    defs = lin("ibg", "#222b3d", "#10141d", 0, 0, 1, 1) + mdefs
    write("app_icon", svg(64, 64, rrect(0, 0, 64, 64, 14, "url(#ibg)") + mark, defs))


def write(name, content):
    with open(os.path.join(OUT, name + ".svg"), "w", encoding="utf-8") as f:
        f.write(content)


def main():
    os.makedirs(OUT, exist_ok=True)
    main_background()
    splash()
    about_background()
    dialog_background("sure_background", 363, 197, "Framewell", "message", footer_y=136)
    dialog_background("run_background", 459, 326, "Export", None, footer_y=None)
    strip_art()
    effect_icons()
    effects_panel_art()
    app_icon()
    form_controls()
    sheet()

    strip("exit_button", 45, 21, titlebar_button("close"))
    strip("min_button", 27, 21, titlebar_button("minimise"))
    strip("close_button", 45, 19, titlebar_button("close"))
    for name, ic, label in (("help_button", "help", "Help"), ("about_button", "about", "About"),
                            ("home_button", "home", "Home"), ("email_button", "email", "E-mail")):
        strip(name, 67, 21, ghost_dark(ic, label))
    f, d = accent_button("folder", "Open", 8, 12, 15)
    strip("open_button", 67, 31, f, d)
    f, d = icon_button("folder")
    strip("main_button5", 20, 20, f, d)
    f, d = accent_button("export", "Export", 10, 14, 18)
    strip("run_button", 93, 44, f, d)
    f, d = accent_button("export", "Start", 14, 14, 20)
    strip("start_button", 84, 84, f, d)
    for name, ic in (("play_button", "play"), ("pause_button", "pause"), ("stop_button", "stop"),
                     ("prev_button", "prev"), ("next_button", "next"), ("cap_button", "capture")):
        f, d = chip_dark(ic)
        strip(name, 34, 31, f, d)
    strip("effects_button", 84, 26, light_secondary("sparkle", "Effects", "chevron"))


if __name__ == "__main__":
    main()
