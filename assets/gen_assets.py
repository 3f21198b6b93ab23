#!/usr/bin/python3
"""Generates the intro's pictures and scroll text in resources/.

Re-run from the repository root (or anywhere; paths follow this file):

    /usr/bin/python3 assets/gen_assets.py            # writes the files into resources/
    /usr/bin/python3 assets/gen_assets.py --preview /tmp/vantrel_preview
                                                    # also writes PNG views and a mock-up frame

Needs Debian's python3-pil (Pillow) and the DejaVu fonts of fonts-dejavu-core
(/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf). Nothing else: no numpy, no randomness
(the mock-up's fire uses a fixed seed and is never written into resources/). Given the same
package versions every run writes the same bytes; the committed files were made on Debian 12 with
python3-pil 9.4.0 and fonts-dejavu-core 2.37 (another FreeType or font version may shift pixels).

Outputs (all bitmaps uncompressed 8-bit BMP with a 256-entry palette, bottom row first, index 0 =
pure black, which the program treats as transparent):
    logo.bmp      640 x 122   "VANTREL" in blue chrome with bevel, outline and extrusion
    font.bmp      320 x 200   96 glyphs, codes 32..127, 16 x 6 cells of 18 x 18 at a 19-pixel pitch
    caption1.bmp  306 x 20    caption2.bmp 204 x 20   caption3.bmp 130 x 20   caption4.bmp 190 x 20
    scroll_text.txt           the 13-character scroll text, no trailing newline

The program turns palette colours into RGB 5:6:5 by truncation, so every colour drawn inside a
shape is kept bright enough that it can never collapse into 0 (transparent) there.
"""

import argparse
import math
import os
import random
import struct
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
BOLD = os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")

SCROLL_TEXT = "VANTREL INTRO"

# (bitmap file, width, text). The widths are fixed by the timeline; the texts are fitted to them.
CAPTIONS = [
    ("caption1.bmp", 306, "CODE  GFX  MUSIC: VANTREL"),
    ("caption2.bmp", 204, "GREETINGS TO ALL"),
    ("caption3.bmp", 130, "STAY TUNED"),
    ("caption4.bmp", 190, "HIT ESC TO QUIT"),
]

# Font sheet geometry: the scroller cuts 17 x 17 pixels from each 18 x 18 cell.
CELL = 18
PITCH = 19
GLYPH = 17
COLUMNS = 16
ROWS = 6
FONT_W, FONT_H = 320, 200

LOGO_W, LOGO_H = 640, 122

BLACK = (0, 0, 0)


# ---------------------------------------------------------------------------------------------
# Colour helpers
# ---------------------------------------------------------------------------------------------

def to565(rgb):
    r, g, b = rgb
    return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)


def keep_visible(rgb):
    """Lifts a colour meant to be opaque so that 5:6:5 truncation cannot turn it into 0."""
    r, g, b = (max(0, min(255, int(round(c)))) for c in rgb)
    if max(r, g, b) < 24:
        lift = 24 - max(r, g, b)
        r, g, b = r + lift, g + lift, b + lift
    return (r, g, b)


def lerp(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def ramp(stops, t):
    """Piecewise-linear colour ramp; stops are (position, colour) sorted by position."""
    if t <= stops[0][0]:
        return stops[0][1]
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return lerp(c0, c1, (t - p0) / (p1 - p0) if p1 > p0 else 1.0)
    return stops[-1][1]


def scale(rgb, f):
    return tuple(c * f for c in rgb)


def toward(rgb, target, t):
    return lerp(rgb, target, max(0.0, min(1.0, t)))


# ---------------------------------------------------------------------------------------------
# Mask helpers (Pillow "L" images holding 0 or 255)
# ---------------------------------------------------------------------------------------------

def threshold(img, level):
    return img.point(lambda v: 255 if v >= level else 0)


def dilate(mask, steps=1):
    for _ in range(steps):
        mask = mask.filter(ImageFilter.MaxFilter(3))
    return mask


def dilate_plus(mask):
    """One step of 4-neighbour growth: rounder than the 3 x 3 square of MaxFilter."""
    out = mask.copy()
    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        out.paste(255, (0, 0), shift(mask, dx, dy))
    return out


def shift(mask, dx, dy):
    """Moves a mask by (dx, dy) without wrapping around."""
    out = Image.new("L", mask.size, 0)
    out.paste(mask, (dx, dy))
    return out


# ---------------------------------------------------------------------------------------------
# Palette reduction and BMP output
# ---------------------------------------------------------------------------------------------

def to_indexed(rgb_img, opaque):
    """Reduces the opaque pixels of rgb_img to at most 255 colours; transparent pixels become
    index 0 (pure black). Returns (top-row-first index bytes, 256-entry palette)."""
    w, h = rgb_img.size
    src = rgb_img.load()
    op = opaque.load()
    # Give the transparent area an opaque colour so it does not cost a palette entry.
    filler = None
    for y in range(h):
        for x in range(w):
            if op[x, y]:
                filler = src[x, y]
                break
        if filler is not None:
            break
    if filler is None:
        filler = (255, 255, 255)
    work = rgb_img.copy()
    wp = work.load()
    for y in range(h):
        for x in range(w):
            if not op[x, y]:
                wp[x, y] = filler
    quant = work.quantize(colors=255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    qpal = quant.getpalette()[: 3 * 256]
    qpal += [0] * (3 * 256 - len(qpal))
    palette = [BLACK] + [keep_visible(tuple(qpal[3 * i: 3 * i + 3])) for i in range(255)]
    qp = quant.load()
    data = bytearray(w * h)
    for y in range(h):
        for x in range(w):
            data[y * w + x] = qp[x, y] + 1 if op[x, y] else 0
    return bytes(data), palette


def bmp_bytes(width, height, indices, palette):
    """An uncompressed 8-bit BMP: BITMAPFILEHEADER, BITMAPINFOHEADER, 256 palette entries
    (blue, green, red, 0), then the rows bottom row first, each padded to 4 bytes."""
    assert len(indices) == width * height and len(palette) == 256
    stride = (width + 3) & ~3
    pixel_offset = 14 + 40 + 256 * 4
    image_size = stride * height
    out = bytearray()
    out += b"BM"
    out += struct.pack("<IHHI", pixel_offset + image_size, 0, 0, pixel_offset)
    out += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, image_size, 2835, 2835, 256, 0)
    for r, g, b in palette:
        out += bytes((b, g, r, 0))
    pad = bytes(stride - width)
    for y in range(height - 1, -1, -1):
        out += indices[y * width:(y + 1) * width] + pad
    return bytes(out)


def read_bmp(blob):
    """Reads back what bmp_bytes writes: (width, height, top-row-first indices, palette)."""
    offset = struct.unpack_from("<I", blob, 10)[0]
    width, height = struct.unpack_from("<ii", blob, 18)
    colours = struct.unpack_from("<I", blob, 46)[0] or 256
    palette = [(blob[54 + 4 * i + 2], blob[54 + 4 * i + 1], blob[54 + 4 * i]) for i in range(colours)]
    stride = (width + 3) & ~3
    data = bytearray(width * height)
    for y in range(height):
        row = offset + stride * (height - 1 - y)
        data[y * width:(y + 1) * width] = blob[row:row + width]
    return width, height, bytes(data), palette


# ---------------------------------------------------------------------------------------------
# Text rendering at 4x and reduction to pixel coverage
# ---------------------------------------------------------------------------------------------

SS = 4  # supersampling factor for all text shapes


def text_coverage(text, size_px, tracking_px=0.0, slant=0.0, stretch=1.0):
    """Renders text in DejaVu Sans Bold and returns its coverage ("L", 0..255) at 1x, cropped to
    the ink. size_px is the em size in output pixels; tracking_px extra space between letters;
    slant shears the letters to the right by that fraction of their height; stretch widens them."""
    font = ImageFont.truetype(BOLD, int(round(size_px * SS)))
    ascent, descent = font.getmetrics()
    pen = 0.0
    positions = []
    for ch in text:
        positions.append(pen)
        pen += font.getlength(ch) + tracking_px * SS
    pen -= tracking_px * SS
    margin = int(size_px * SS)
    canvas = Image.new("L", (int(pen) + 2 * margin, ascent + descent + 2 * margin), 0)
    draw = ImageDraw.Draw(canvas)
    for ch, x in zip(text, positions):
        draw.text((margin + x, margin), ch, font=font, fill=255)
    if slant or stretch != 1.0:
        w, h = canvas.size
        base = margin + ascent
        nw = int(w * stretch) + int(abs(slant) * h) + 1
        # Inverse map: source x = (x' - slant * (base - y)) / stretch.
        canvas = canvas.transform((nw, h), Image.AFFINE,
                                  (1.0 / stretch, slant / stretch, -slant * base / stretch, 0, 1, 0),
                                  resample=Image.BICUBIC)
    box = canvas.getbbox()
    # Keep the crop aligned to the supersampling grid so the baseline stays on a pixel edge.
    left = box[0] // SS * SS
    top = box[1] // SS * SS
    right = -(-box[2] // SS) * SS
    bottom = -(-box[3] // SS) * SS
    canvas = canvas.crop((left, top, right, bottom))
    small = canvas.resize((canvas.width // SS, canvas.height // SS), Image.BOX)
    return small, (margin + ascent - top) / SS  # coverage and baseline row within it


# ---------------------------------------------------------------------------------------------
# The logo
# ---------------------------------------------------------------------------------------------

# Blue chrome: a dark sky brightening to a white horizon just above the middle, then a dark
# reflected ground that warms towards the bottom edge, picking up the fire's orange.
CHROME = [
    (0.00, (120, 170, 255)),
    (0.14, (235, 248, 255)),
    (0.46, (60, 110, 215)),
    (0.53, (235, 245, 255)),
    (0.56, (34, 36, 96)),
    (0.78, (96, 80, 170)),
    (1.00, (255, 190, 110)),
]
LOGO_OUTLINE = (24, 26, 58)
EXTRUDE_NEAR = (70, 96, 190)
EXTRUDE_FAR = (28, 34, 86)
EXTRUDE_DEPTH = 7


def make_logo():
    cover, _ = text_coverage("VANTREL", 118, tracking_px=3, slant=0.18, stretch=1.0)
    # Fit the lettering into the bitmap, leaving room for outline and extrusion.
    max_w = LOGO_W - 2 * 4 - EXTRUDE_DEPTH - 16
    max_h = LOGO_H - 2 * 2 - EXTRUDE_DEPTH - 10
    f = min(max_w / cover.width, max_h / cover.height, 1.0)
    if f < 1.0:
        cover = cover.resize((int(cover.width * f), int(cover.height * f)), Image.LANCZOS)
    cw, ch = cover.size
    ox = (LOGO_W - (cw + EXTRUDE_DEPTH)) // 2
    # Sit low in the bitmap: its upper part is under the top fire on screen.
    oy = LOGO_H - 3 - EXTRUDE_DEPTH - ch
    full = Image.new("L", (LOGO_W, LOGO_H), 0)
    full.paste(cover, (ox, oy))

    face = threshold(full, 110)
    rim = dilate(dilate_plus(face))               # face plus a 2-pixel outline
    # Extrusion: the outlined shape pushed down and to the right, step by step.
    extrude_step = [None] + [shift(rim, k, k) for k in range(1, EXTRUDE_DEPTH + 1)]
    height = face.filter(ImageFilter.GaussianBlur(3.0))

    img = Image.new("RGB", (LOGO_W, LOGO_H), BLACK)
    opaque = Image.new("L", (LOGO_W, LOGO_H), 0)
    px, op = img.load(), opaque.load()
    fc, rc, hc, cv = face.load(), rim.load(), height.load(), full.load()
    steps = [s.load() if s is not None else None for s in extrude_step]
    top, bottom = oy, oy + ch - 1
    for y in range(LOGO_H):
        t = (y - top) / max(1, bottom - top)
        base = ramp(CHROME, t)
        for x in range(LOGO_W):
            if fc[x, y]:
                # Bevel: light from the upper left on the blurred shape's slope.
                slope = (hc[max(0, x - 1), max(0, y - 1)] - hc[min(LOGO_W - 1, x + 1), min(LOGO_H - 1, y + 1)]) / 255.0
                c = base
                if slope > 0:
                    c = toward(c, (255, 255, 255), slope * 2.4)
                else:
                    c = toward(c, (20, 24, 70), -slope * 1.8)
                # Soften the border between face and outline with the glyph's coverage.
                a = cv[x, y] / 255.0
                c = lerp(LOGO_OUTLINE, c, min(1.0, 0.35 + a))
                px[x, y] = keep_visible(c)
                op[x, y] = 255
            elif rc[x, y]:
                px[x, y] = LOGO_OUTLINE
                op[x, y] = 255
            else:
                for k in range(1, EXTRUDE_DEPTH + 1):
                    if steps[k][x, y]:
                        depth = (k - 1) / (EXTRUDE_DEPTH - 1)
                        c = lerp(EXTRUDE_NEAR, EXTRUDE_FAR, depth)
                        # A touch of vertical shading so the sides read as surfaces.
                        c = scale(c, 0.85 + 0.3 * (1.0 - t))
                        px[x, y] = keep_visible(c)
                        op[x, y] = 255
                        break
    # A thin dark edge around the extrusion keeps it apart from the flames behind it.
    solid = opaque.copy()
    edge = dilate_plus(solid)
    ep, sp = edge.load(), solid.load()
    for y in range(LOGO_H):
        for x in range(LOGO_W):
            if ep[x, y] and not sp[x, y]:
                px[x, y] = LOGO_OUTLINE
                op[x, y] = 255
    # Glints: small four-pointed stars on the top edge of a few letters.
    for f in GLINTS:
        gx = ox + int(f * cw)
        gy = next((y for y in range(LOGO_H) if fc[gx, y]), None)
        if gy is not None:
            draw_glint(px, op, gx, gy + 1)
    return img, opaque


GLINTS = (0.035, 0.49, 0.965)   # where along the lettering, as fractions of its width
GLINT_ARM = 8


def draw_glint(px, op, cx, cy):
    """A white star: a bright core with thin arms that fade towards their tips."""
    for d in range(-GLINT_ARM, GLINT_ARM + 1):
        fade = 1.0 - abs(d) / (GLINT_ARM + 1)
        for x, y in ((cx + d, cy), (cx, cy + d)):
            if 0 <= x < LOGO_W and 0 <= y < LOGO_H:
                under = px[x, y] if op[x, y] else (150, 190, 255)
                px[x, y] = keep_visible(toward(under, (255, 255, 255), fade * 1.2))
                op[x, y] = 255
    for dx, dy in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
        x, y = cx + dx, cy + dy
        if 0 <= x < LOGO_W and 0 <= y < LOGO_H:
            under = px[x, y] if op[x, y] else (150, 190, 255)
            px[x, y] = keep_visible(toward(under, (255, 255, 255), 0.6))
            op[x, y] = 255


# ---------------------------------------------------------------------------------------------
# Glyph colouring shared by the font and the captions
# ---------------------------------------------------------------------------------------------

TEXT_RAMP = [
    (0.00, (255, 255, 255)),
    (0.30, (190, 250, 255)),
    (0.55, (60, 215, 255)),
    (0.80, (40, 120, 245)),
    (1.00, (70, 60, 220)),
]
TEXT_OUTLINE = (26, 28, 64)
TEXT_SHADOW = (24, 24, 40)


def paint_text(cover, top, bottom, shadow=True):
    """Colours a coverage image: gradient body (top..bottom rows map to the ramp), 1-pixel dark
    outline, optional 1-pixel drop shadow below right. Returns (rgb, opaque mask)."""
    w, h = cover.size
    body = threshold(cover, 96)
    outline = dilate(body)
    shade = shift(outline, 1, 1) if shadow else Image.new("L", (w, h), 0)
    img = Image.new("RGB", (w, h), BLACK)
    opaque = Image.new("L", (w, h), 0)
    px, op = img.load(), opaque.load()
    bc, oc, sc, cv = body.load(), outline.load(), shade.load(), cover.load()
    for y in range(h):
        t = (y - top) / max(1, bottom - top)
        col = ramp(TEXT_RAMP, max(0.0, min(1.0, t)))
        for x in range(w):
            if bc[x, y]:
                a = cv[x, y] / 255.0
                px[x, y] = keep_visible(lerp(TEXT_OUTLINE, col, min(1.0, 0.25 + a)))
                op[x, y] = 255
            elif oc[x, y]:
                px[x, y] = TEXT_OUTLINE
                op[x, y] = 255
            elif sc[x, y]:
                px[x, y] = TEXT_SHADOW
                op[x, y] = 255
    return img, opaque


# ---------------------------------------------------------------------------------------------
# The font sheet
# ---------------------------------------------------------------------------------------------

FONT_SIZE = 16.5      # em size in pixels: capitals 12 pixels tall
FONT_BASELINE = 13    # row of the cell on which the letters stand
FONT_INK_W = 15       # widest ink; the outline adds one pixel each side -> 17
FONT_WIDEN = 1.15     # the scroller's advance is a fixed 18 pixels: wider letters fill it better
FONT_BOLDEN = 2       # extra stem weight in 4x pixels added on each side (0.5 pixel)


def render_glyph(ch):
    """One 17 x 17 glyph image (rgb, opaque) for character ch."""
    cell_img = Image.new("RGB", (GLYPH, GLYPH), BLACK)
    cell_op = Image.new("L", (GLYPH, GLYPH), 0)
    if ch == " ":
        return cell_img, cell_op
    font = ImageFont.truetype(BOLD, int(FONT_SIZE * SS))
    ascent, descent = font.getmetrics()
    big = Image.new("L", (GLYPH * SS * 3, GLYPH * SS * 3), 0)
    origin = (GLYPH * SS, GLYPH * SS)  # where the pen starts (top of the ascent)
    ImageDraw.Draw(big).text(origin, ch, font=font, fill=255)
    # Thicken only sideways: vertical gaps such as the dots of i and j must stay open.
    wide = big.copy()
    for d in range(1, FONT_BOLDEN + 1):
        wide = ImageChops.lighter(wide, shift(big, d, 0))
        wide = ImageChops.lighter(wide, shift(big, -d, 0))
    big = wide
    box = big.getbbox()
    if box is None:
        return cell_img, cell_op
    ink_w = box[2] - box[0]
    ink_h = box[3] - box[1]
    baseline = origin[1] + ascent
    # Squeeze glyphs that are too wide (W, M, @, %) or too tall (brackets, |) to fit the cell.
    fx = min(FONT_WIDEN, FONT_INK_W * SS / ink_w)
    room_up = (FONT_BASELINE - 1) * SS          # rows 1 .. baseline-1 above the baseline
    room_down = (GLYPH - 2 - FONT_BASELINE + 1) * SS  # baseline .. row 15
    up = baseline - box[1]
    down = box[3] - baseline
    fy = min(1.0, room_up / up if up > 0 else 1.0, room_down / down if down > 0 else 1.0)
    crop = big.crop(box)
    if fx != 1.0 or fy != 1.0:
        crop = crop.resize((max(1, int(round(ink_w * fx))), max(1, int(round(ink_h * fy)))),
                           Image.LANCZOS)
        up = up * fy
    # Place on a 4x cell canvas: centred horizontally, standing on the baseline.
    canvas = Image.new("L", (GLYPH * SS, GLYPH * SS), 0)
    x0 = (GLYPH * SS - crop.width) // 2
    y0 = int(round(FONT_BASELINE * SS - up))
    canvas.paste(crop, (x0, y0))
    cover = canvas.resize((GLYPH, GLYPH), Image.BOX)
    # Gradient runs from cap height to the descender line, the same for every glyph.
    cap_top = FONT_BASELINE - int(round(0.729 * FONT_SIZE))
    img, op = paint_text(cover, cap_top, GLYPH - 2, shadow=False)
    return img, op


def make_font():
    img = Image.new("RGB", (FONT_W, FONT_H), BLACK)
    opaque = Image.new("L", (FONT_W, FONT_H), 0)
    for code in range(32, 128):
        g = code - 32
        x = 1 + PITCH * (g % COLUMNS)
        y = 1 + PITCH * (g // COLUMNS)
        ch = chr(code) if code < 127 else "\u25a0"  # code 127 (DEL) gets a solid block
        gi, go = render_glyph(ch)
        img.paste(gi, (x, y))
        opaque.paste(go, (x, y))
    return img, opaque


# ---------------------------------------------------------------------------------------------
# Captions
# ---------------------------------------------------------------------------------------------

CAPTION_H = 20
CAPTION_SIZE = 18.5   # preferred em size; capitals are then about 13 pixels tall
CAPTION_MARGIN = 1    # black columns left free at each end


def fit_caption(width, text):
    """Chooses the em size and letter spacing that make text fill width: close to the preferred
    size, with a slightly open spacing. Returns (size, tracking in pixels, coverage)."""
    target = width - 2 * CAPTION_MARGIN - 3   # the outline and the shadow add 3 columns
    best = None
    for s8 in range(16 * 8, 19 * 8 + 5):          # 16.0 .. 19.5 in steps of 1/8
        size = s8 / 8.0
        for q in range(0, 9):                     # 0 .. 2 pixels in quarter pixels
            cover, _ = text_coverage(text, size, tracking_px=q / SS)
            if cover.height > CAPTION_H - 4:   # ink + outline above and below + shadow
                continue
            score = abs(cover.width - target) * 4 + abs(size - CAPTION_SIZE) + abs(q - 3) * 0.5
            if cover.width > target:
                score += 100
            if best is None or score < best[0]:
                best = (score, size, q / SS, cover)
    return best[1], best[2], best[3]


def make_caption(width, text):
    """width x 20 caption, text centred with gradient, outline and shadow; returns (rgb, opaque)."""
    _, _, cover = fit_caption(width, text)
    canvas = Image.new("L", (width, CAPTION_H), 0)
    x0 = (width - cover.width - 1) // 2
    y0 = (CAPTION_H - 2 - cover.height) // 2
    canvas.paste(cover, (x0, y0))
    return paint_text(canvas, y0, y0 + cover.height - 1, shadow=True)


# ---------------------------------------------------------------------------------------------
# Checks and previews
# ---------------------------------------------------------------------------------------------

def check_font_layout(indices):
    """Every drawn pixel must lie in the 17 x 17 part of a cell that the scroller cuts out (so grid
    lines and the unused rows stay black), and the space glyph must be empty."""
    for y in range(FONT_H):
        for x in range(FONT_W):
            if not indices[y * FONT_W + x]:
                continue
            cx, cy = (x - 1) // PITCH, (y - 1) // PITCH
            inside = (x >= 1 and y >= 1 and cx < COLUMNS and cy < ROWS
                      and (x - 1) % PITCH < GLYPH and (y - 1) % PITCH < GLYPH)
            assert inside, "font pixel (%d, %d) outside the glyph cells" % (x, y)
            assert (cx, cy) != (0, 0), "the space glyph must stay empty"


def vanished_pixels(indices, palette):
    """Pixels that are not pure black in the 8-bit picture but become 0 in 5:6:5."""
    return sum(1 for i in indices if i != 0 and palette[i] != BLACK and to565(palette[i]) == 0)


def as_565_rgb(width, height, indices, palette):
    """The picture as the program will show it: 5:6:5 expanded back to 8 bits per channel."""
    lut = []
    for rgb in palette:
        v = to565(rgb)
        r, g, b = (v >> 11) & 31, (v >> 5) & 63, v & 31
        lut.append((r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2))
    img = Image.new("RGB", (width, height))
    img.putdata([lut[i] for i in indices])
    return img


def mock_fire(frames, seed):
    """The program's fire, run for the given number of frames, for the mock-up only: the same
    palette, rise-and-cool rule and 4 x 4 seed blocks; Python's generator stands in for rand()."""
    w, h = 640, 108

    def c565(r, g, b):
        return ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3)

    pal = [0] * 256
    for i in range(256):
        if 16 <= i < 48:
            pal[i] = c565(8 * (i - 16), 0, 0)
        elif 48 <= i < 80:
            pal[i] = c565(255, 8 * (i - 48), 0)
        elif 80 <= i < 112:
            pal[i] = c565(255, 255, 8 * (i - 80))
        elif i >= 112:
            pal[i] = 0xFFFF
    heat_of = {}
    for i in range(256):
        heat_of[pal[i]] = 0 if i >= 254 else i
    rng = random.Random(seed)
    p = [0] * (w * h)
    top = int(0.607 * 255)
    for _ in range(frames):
        for i in range(1, h - 4, 2):
            below, further = (i + 2) * w, (i + 4) * w
            for j in range(w):
                a = heat_of.get(p[below + j], 0)
                b = heat_of.get(p[below + j - 1], 0)
                c = heat_of.get(p[below + j + 1], 0)
                d = heat_of.get(p[further + j], 0)
                v = (a + b + c + d) >> 2
                if v > 1:
                    v -= 1
                p[i * w + j] = pal[v]
                p[(i + 1) * w + j] = pal[(v + d) >> 1]
        for j in range(0, w, 4):
            colour = pal[rng.randrange(32768) % top]
            for r in range(h - 4, h):
                p[r * w + j:r * w + j + 4] = [colour] * 4
    img = Image.new("RGB", (w, 100))
    img.putdata([((v >> 11) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3) for v in p[:w * 100]])
    return img


def key_paste(dst, src, pos):
    """Pastes src onto dst skipping pure black, like the program's colour-keyed blits."""
    r, g, b = (ch.point(lambda v: 255 if v else 0) for ch in src.split())
    mask = ImageChops.lighter(ImageChops.lighter(r, g), b)
    dst.paste(src, pos, mask)


def write_previews(outdir, pictures):
    os.makedirs(outdir, exist_ok=True)
    for name, pic in pictures.items():
        pic.save(os.path.join(outdir, name.replace(".bmp", ".png")))
        big = pic.resize((pic.width * 2, pic.height * 2), Image.NEAREST)
        big.save(os.path.join(outdir, name.replace(".bmp", "_x2.png")))
    pictures["font.bmp"].resize((FONT_W * 3, FONT_H * 3), Image.NEAREST).save(os.path.join(outdir, "font_x3.png"))

    # Mock-up frames: object stand-in, logo, caption or scroller, bottom fire, mirrored top fire.
    fire = mock_fire(120, 1234)
    font = pictures["font.bmp"]
    for caption_index, cap_y in ((0, 340), (1, 380), (2, 360), (3, 350)):
        frame = Image.new("RGB", (640, 480), BLACK)
        d = ImageDraw.Draw(frame)
        # Golden/crimson stand-in for the 3D object.
        d.polygon([(320, 130), (430, 240), (320, 350), (210, 240)], fill=(220, 170, 30))
        d.polygon([(320, 130), (430, 240), (320, 240)], fill=(180, 20, 40))
        d.polygon([(210, 240), (320, 350), (320, 240)], fill=(150, 100, 20))
        key_paste(frame, pictures["logo.bmp"], (0, 40))
        cap = pictures["caption%d.bmp" % (caption_index + 1)]
        key_paste(frame, cap, ((640 - cap.width) // 2, cap_y))
        key_paste(frame, fire, (0, 380))
        key_paste(frame, fire.transpose(Image.FLIP_TOP_BOTTOM), (0, 0))
        frame.save(os.path.join(outdir, "mockup_caption%d.png" % (caption_index + 1)))
    # Scroller frame: the text riding the sine wave as the scroller places it.
    frame = Image.new("RGB", (640, 480), BLACK)
    d = ImageDraw.Draw(frame)
    d.polygon([(320, 130), (430, 240), (320, 350), (210, 240)], fill=(220, 170, 30))
    d.polygon([(320, 130), (430, 240), (320, 240)], fill=(180, 20, 40))
    key_paste(frame, pictures["logo.bmp"], (0, 40))
    text = SCROLL_TEXT + " " + "".join(chr(c) for c in range(33, 60))
    scroll_x = 20.0
    for i, ch in enumerate(text):
        sx = int(18 * i + scroll_x - 2.0)
        if not -18 <= sx < 640:
            continue
        y = int(math.sin(sx / 640 * 3.1415925 * 2 * 2.0) * 44.0 + 350)
        g = ord(ch) - 32
        glyph = font.crop((1 + 19 * (g % 16), 1 + 19 * (g // 16),
                           1 + 19 * (g % 16) + 17, 1 + 19 * (g // 16) + 17))
        key_paste(frame, glyph, (sx, y))
    key_paste(frame, fire, (0, 380))
    key_paste(frame, fire.transpose(Image.FLIP_TOP_BOTTOM), (0, 0))
    frame.save(os.path.join(outdir, "mockup_scroller.png"))
    # And one plain frame with a straight line of glyphs, without fire, for a close look.
    frame = Image.new("RGB", (640, 480), BLACK)
    key_paste(frame, pictures["logo.bmp"], (0, 40))
    key_paste(frame, pictures["caption1.bmp"], (167, 320))
    line = "The quick brown fox: VANTREL 0123456789!?"
    for i, ch in enumerate(line[:35]):
        g = ord(ch) - 32
        glyph = font.crop((1 + 19 * (g % 16), 1 + 19 * (g // 16),
                           1 + 19 * (g % 16) + 17, 1 + 19 * (g // 16) + 17))
        key_paste(frame, glyph, (5 + 18 * i, 350))
    frame.save(os.path.join(outdir, "mockup_plain.png"))
    frame.resize((1280, 960), Image.NEAREST).crop((0, 600, 1280, 780)).save(
        os.path.join(outdir, "mockup_plain_zoom.png"))


# ---------------------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                       "..", "resources"),
                        help="directory to write into (default: the repository's resources/)")
    parser.add_argument("--preview", metavar="DIR",
                        help="also write PNG views and mock-up frames into DIR")
    args = parser.parse_args()
    out = os.path.normpath(args.out)
    os.makedirs(out, exist_ok=True)

    jobs = [("logo.bmp", LOGO_W, LOGO_H, make_logo), ("font.bmp", FONT_W, FONT_H, make_font)]
    for name, width, text in CAPTIONS:
        jobs.append((name, width, CAPTION_H,
                     (lambda w=width, t=text: make_caption(w, t))))

    failures = 0
    previews = {}
    for name, width, height, build in jobs:
        img, opaque = build()
        assert img.size == (width, height), (name, img.size)
        indices, palette = to_indexed(img, opaque)
        blob = bmp_bytes(width, height, indices, palette)
        # Read the file image back and check what the program will see of it.
        rw, rh, rind, rpal = read_bmp(blob)
        assert (rw, rh, rind, rpal) == (width, height, indices, palette)
        if name == "font.bmp":
            check_font_layout(indices)
        lost = vanished_pixels(indices, palette)
        drawn = sum(1 for i in indices if i)
        colours = len(set(indices))
        path = os.path.join(out, name)
        with open(path, "wb") as f:
            f.write(blob)
        print("wrote %-34s %3d x %3d, %5d bytes, %3d colours, %5d opaque pixels, %d lost in 5:6:5"
              % (path, width, height, len(blob), colours, drawn, lost))
        if lost:
            failures += 1
        previews[name] = as_565_rgb(width, height, indices, palette)

    for name, width, text in CAPTIONS:
        size, tracking, cover = fit_caption(width, text)
        print("  %s: %r, %.3f px type, letter spacing %+.2f px, %d columns of ink"
              % (name, text, size, tracking, cover.width))

    assert len(SCROLL_TEXT) == 13 and all(32 <= ord(c) <= 122 for c in SCROLL_TEXT)
    path = os.path.join(out, "scroll_text.txt")
    with open(path, "wb") as f:
        f.write(SCROLL_TEXT.encode("ascii"))
    print("wrote %-34s %r (%d characters)" % (path, SCROLL_TEXT, len(SCROLL_TEXT)))

    if args.preview:
        write_previews(args.preview, previews)
        print("previews in", args.preview)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
