# Saves the X screen as a PNG, cut to what is drawn on the black root window (the windows at the
# top left corner): xshot.py FILE. Needs only python3 and libX11 (no ImageMagick).
import ctypes, struct, sys, zlib
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int)] + [("pad%d" % i, ctypes.c_long) for i in range(20)]
class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]
d = x.XOpenDisplay(None)
if not d: sys.exit("xshot: no display")
root = x.XDefaultRootWindow(d)
attr = XWindowAttributes()
x.XGetWindowAttributes(ctypes.c_void_p(d), ctypes.c_ulong(root), ctypes.byref(attr))
w, h = attr.width, attr.height
img = ctypes.cast(x.XGetImage(d, root, 0, 0, w, h, 0xFFFFFFFF, 2), ctypes.POINTER(XImage)).contents
if img.bits_per_pixel != 32: sys.exit("xshot: needs a 24-bit screen")
raw = ctypes.string_at(img.data, img.bytes_per_line * h)
def drawn(r):  # the width of what is drawn in row r (black beyond it)
    line = raw[r * img.bytes_per_line: r * img.bytes_per_line + 4 * w]
    for i in range(w - 1, -1, -1):
        if line[4 * i: 4 * i + 3] != b"\0\0\0": return i + 1
    return 0
widths = [drawn(r) for r in range(h)]
rows_drawn = [r for r in range(h) if widths[r]]
if not rows_drawn: sys.exit("xshot: nothing on the screen")
h = rows_drawn[-1] + 1
w = max(widths)
rows = bytearray()
for r in range(h):
    line = raw[r * img.bytes_per_line: r * img.bytes_per_line + 4 * w]
    rgb = bytearray(3 * w); rgb[0::3] = line[2::4]; rgb[1::3] = line[1::4]; rgb[2::3] = line[0::4]
    rows += b"\0" + rgb
def chunk(kind, body): return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))
