# Sends X input through the XTest extension: click:X,Y, ctrl:KEY, sleep:SECONDS, or a key name.
import ctypes, sys, time
x = ctypes.cdll.LoadLibrary("libX11.so.6")
t = ctypes.cdll.LoadLibrary("libXtst.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
d = x.XOpenDisplay(None)
d = ctypes.c_void_p(d)
def flush(): x.XFlush(d)
def click(px, py):
    t.XTestFakeMotionEvent(d, -1, px, py, 0); flush(); time.sleep(0.2)
    t.XTestFakeButtonEvent(d, 1, 1, 0); flush(); time.sleep(0.05)
    t.XTestFakeButtonEvent(d, 1, 0, 0); flush(); time.sleep(0.3)
def code(name):
    x.XStringToKeysym.restype = ctypes.c_ulong
    ks = x.XStringToKeysym(name.encode())
    return x.XKeysymToKeycode(d, ctypes.c_ulong(ks))
def key(name, ctrl=False):
    if ctrl: t.XTestFakeKeyEvent(d, code("Control_L"), 1, 0)
    c = code(name)
    t.XTestFakeKeyEvent(d, c, 1, 0); t.XTestFakeKeyEvent(d, c, 0, 0)
    if ctrl: t.XTestFakeKeyEvent(d, code("Control_L"), 0, 0)
    flush(); time.sleep(0.15)
for a in sys.argv[1:]:
    if a.startswith("click:"):
        px, py = map(int, a[6:].split(",")); click(px, py)
    elif a.startswith("ctrl:"):
        key(a[5:], True)
    elif a.startswith("sleep:"):
        time.sleep(float(a[6:]))
    else:
        key(a)
