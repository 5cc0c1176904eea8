#!/usr/bin/python3
"""Drives the real dsptuner through the accessibility interface (AT-SPI), the way a screen reader
or a person's assistive tool would, and checks what the simulated processor received.

Started by run_e2e.sh inside a private X server and D-Bus session. Each check starts from the
window as the previous one left it; a failing check is reported and the others still run.
"""
import os
import subprocess
import sys
import time
import traceback

import pyatspi

BUILD = os.environ["E2E_BUILD"]
SCRATCH = os.environ["E2E_SCRATCH"]
SIM_LOG = os.path.join(SCRATCH, "sim.log")
TIMEOUT = 30.0  # seconds: generous, the machine may be loaded; every wait ends on its condition


class CheckFailed(Exception):
    pass


def wait_for(condition, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise CheckFailed("timed out waiting for " + what)
        time.sleep(0.05)


# ---- the processor's side: the simulator's log of every message received ----

def sim_messages():
    """Every message the simulator received so far, as lists of byte values (channel dropped)."""
    try:
        with open(SIM_LOG, encoding="ascii") as log:
            lines = log.read().splitlines()
    except FileNotFoundError:
        return []
    return [[int(b, 16) for b in line.split()[1:]] for line in lines if line.strip()]


def wait_for_message(predicate, what, since=0):
    def found():
        for message in sim_messages()[since:]:
            if predicate(message):
                return message
        return None
    return wait_for(found, what)


def param_write(group, param):
    """A command-9 parameter write of (group, param): 09 00 group param count values..."""
    return lambda m: len(m) >= 5 and m[0] == 0x09 and m[2] == group and m[3] == param


# ---- the window's side ----

def application():
    def find_app():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "dsptuner":
                return app
        return None
    return wait_for(find_app, "dsptuner on the accessibility bus")


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def is_showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def find(role, name, showing=True, root=None):
    """The first control of `role` whose accessible name is `name` (or one of a tuple of names),
    showing unless told."""
    accepted = name if isinstance(name, tuple) else (name,)
    def search():
        for node in walk(root or application()):
            try:
                if node.getRoleName() == role and node.name in accepted and (
                        not showing or is_showing(node)):
                    return node
            except Exception:
                continue
        return None
    return wait_for(search, "%s %r" % (role, name))


def names(role, root=None):
    result = []
    for node in walk(root or application()):
        try:
            if node.getRoleName() == role and is_showing(node):
                result.append(node.name)
        except Exception:
            pass
    return result


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "click", "Press", "toggle", "Toggle"):
            action.doAction(i)
            return
    action.doAction(0)


def set_value(node, value):
    node.queryValue().currentValue = value


def set_text(node, text):
    editable = node.queryEditableText()
    editable.setTextContents(text)


def dump(root=None, out=sys.stdout):
    for node in walk(root or application()):
        try:
            if is_showing(node):
                out.write("%s %r\n" % (node.getRoleName(), node.name))
        except Exception:
            pass


# ---- the checks, in the order a technician would meet them ----

YES = ("Yes", "&Yes", "是", "是(Y)", "是(&Y)")


def answer_question(answer=YES):
    """Presses the Yes (or another) button of the question box that is open now."""
    def button():
        for node in walk(application()):
            try:
                if node.getRoleName() == "push button" and node.name in answer and is_showing(node):
                    return node
            except Exception:
                continue
        return None
    press(wait_for(button, "a question box with %s" % (answer,)))


def menu_item(button_name, item_name):
    button = find("push button", button_name)
    for node in walk(button):
        if node.getRoleName() == "menu item" and node.name == item_name:
            return node
    raise CheckFailed("no menu item %r under %r" % (item_name, button_name))


def check_01_ribbon_volume():
    since = len(sim_messages())
    set_value(find("slider", "话筒音量"), 42)
    message = wait_for_message(param_write(1, 14), "the microphone volume write", since)
    # The label follows the value that was sent, as after a mouse move.
    find("label", "话筒音量: 42")
    print("  sent", " ".join("%02X" % b for b in message))


def check_02_mute():
    since = len(sim_messages())
    box = find("check box", "音乐音量 静音")
    press(box)
    wait_for_message(lambda m: param_write(4, 13)(m) and m[-4:] == [0, 0, 0, 0],
                     "the music mute write (0)", since)
    wait_for(lambda: box.getState().contains(pyatspi.STATE_CHECKED), "the mute box checked")
    since = len(sim_messages())
    press(box)
    wait_for_message(lambda m: param_write(4, 13)(m) and m[-4:] != [0, 0, 0, 0],
                     "the music unmute write", since)


def check_03_store_mode():
    since = len(sim_messages())
    press(menu_item("保存模式", "M2"))
    answer_question()
    message = wait_for_message(lambda m: m and m[0] == 0x04, "the store-mode command", since)
    if message[1] != 1:
        raise CheckFailed("stored into slot %d, not M2" % message[1])
    find("label", "当前模式:M2")


def check_04_load_mode():
    # An edit first, so loading asks before it throws the edit away.
    set_value(find("slider", "回声音量"), 60)
    since = len(sim_messages())
    press(menu_item("载入模式", "M3"))
    answer_question()
    message = wait_for_message(lambda m: m and m[0] == 0x05, "the load-mode command", since)
    if message[1] != 2:
        raise CheckFailed("loaded slot %d, not M3" % message[1])
    # The processor switched memories: the tool reads it all back.
    wait_for_message(lambda m: m and m[0] == 0x62, "the read-all after the load", since)
    find("label", "当前模式:M3")


def check_05_language():
    press(find("push button", "中/EN"))
    find("slider", "Mic Vol")
    find("page tab", "Input")
    press(find("push button", "中/EN"))
    find("slider", "话筒音量")


def file_dialog(button_name, path, accept_names):
    """Opens a file dialog with `button_name` and chooses `path` in it."""
    press(find("push button", button_name))
    # Qt's own texts follow the language: the Chinese file dialog names its field in Chinese.
    set_text(find("text", ("File name:", "文件名称(N)：", "文件名称(&N)：", "文件名称：")), path)
    def accept():
        for node in walk(application()):
            try:
                if node.getRoleName() == "push button" and node.name in accept_names and \
                        is_showing(node) and node.getState().contains(pyatspi.STATE_ENABLED):
                    return node
            except Exception:
                continue
        return None
    press(wait_for(accept, "the dialog's %s button" % (accept_names,)))


PRESET = os.path.join(SCRATCH, "home", "Documents", "room.mode")


def check_06_save_preset():
    set_value(find("slider", "效果总音量"), 33)
    since = len(sim_messages())
    file_dialog("保存文件", PRESET, ("Save", "保存", "保存(S)"))
    wait_for(lambda: os.path.exists(PRESET) and os.path.getsize(PRESET) == 3578,
             "a whole preset at " + PRESET)
    # The settings go into the current mode once the file is safe.
    wait_for_message(lambda m: m and m[0] == 0x04, "the store into the current mode", since)


def check_07_load_preset():
    with open(PRESET, "rb") as f:
        preset = f.read()
    # The preset goes back to the processor from a different state.
    set_value(find("slider", "效果总音量"), 70)
    since = len(sim_messages())
    file_dialog("载入文件", PRESET, ("Open", "打开", "打开(O)"))
    wait_for_message(lambda m: m and m[0] == 0x32, "the end of the write-all", since)
    blocks = [m for m in sim_messages()[since:] if m and m[0] == 0x31]
    image = bytearray(len(preset) - 60)
    for m in blocks:
        address, length = (m[1] << 8) | m[2], m[3]
        image[address:address + length] = bytes(m[4:4 + length])
    # What the processor received is the preset's image (the two bytes the format leaves zero
    # aside), and the ribbon shows the preset's effect volume again.
    if image[:1420] != preset[60:60 + 1420] or image[1422:] != preset[60 + 1422:]:
        raise CheckFailed("the write-all did not carry the preset's image")
    find("label", "效果总音量: 33")


def check_08_remote_learning():
    # Runs last: the dialog keeps level polling off while it is open.
    press(find("push button", "遥控学习"))
    since = len(sim_messages())
    press(find("push button", "向右选择"))
    wait_for_message(lambda m: m[:2] == [0x60, 0x07], "the learning request for key 7", since)
    find("label", "您正在学习的键：向右选择")
    # Nobody presses a key on the simulated remote: give up.
    press(find("push button", "放弃学习"))
    wait_for_message(lambda m: m and m[0] == 0x61, "the give-up (command 97)", since)
    since = len(sim_messages())
    press(find("push button", "应用参数"))
    message = wait_for_message(lambda m: m and m[0] == 0x63, "the table write (command 99)", since)
    if len(message) < 31:
        raise CheckFailed("the table write carried %d bytes, not 30" % (len(message) - 1))


def check_09_mic_page_slider():
    # The microphone page's own sliders act through the accessibility interface too.
    since = len(sim_messages())
    slider = find("slider", "音量 无线话筒")
    value = slider.queryValue()
    target = int(value.minimumValue + (value.maximumValue - value.minimumValue) / 3)
    set_value(slider, target)
    message = wait_for_message(lambda m: len(m) >= 5 and m[0] == 0x09,
                               "a parameter write from the microphone page", since)
    print("  sent", " ".join("%02X" % b for b in message))


# Roles a person operates; each must carry a name a screen reader can speak.
OPERATED_ROLES = {"push button", "toggle button", "check box", "radio button", "slider",
                  "spin button", "combo box", "table", "text", "page tab"}


def assert_named(root, where):
    unnamed = []
    for node in walk(root):
        try:
            if node.getRoleName() in OPERATED_ROLES and is_showing(node) and not node.name.strip():
                unnamed.append(node.getRoleName())
        except Exception:
            continue
    if unnamed:
        raise CheckFailed("%s: %d controls without a name: %s" % (where, len(unnamed), unnamed))


def main_window():
    return find("frame", ("效果器调音软件v1.3.9",) + tuple(
        n for n in names("frame", root=application()) if n.startswith("效果器调音软件")))


def write_since(since, predicate, what):
    message = wait_for_message(predicate, what, since)
    print("  sent", " ".join("%02X" % b for b in message))
    return message


def move_slider(name, fraction=1 / 3):
    """Moves the slider called `name` to a point of its range that differs from where it is."""
    slider = find("slider", name)
    value = slider.queryValue()
    low, high = value.minimumValue, value.maximumValue
    target = int(low + (high - low) * fraction)
    if target == int(value.currentValue):
        target = int(low + (high - low) * (1 - fraction))
    set_value(slider, target)
    return target


def check_10_effect_eq_page():
    assert_named(main_window(), "the microphone page")
    press(find("push button", "混响均衡"))
    find("label", "混响A效果")
    assert_named(main_window(), "the effect EQ page")
    since = len(sim_messages())
    bypass = find("check box", "均衡旁路")
    press(bypass)
    write_since(since, lambda m: param_write(3, 7)(m) and any(m[5:]), "reverb A's EQ bypass on")
    since = len(sim_messages())
    press(bypass)
    write_since(since, lambda m: param_write(3, 7)(m) and not any(m[5:]),
                "reverb A's EQ bypass off")
    press(find("push button", "返回"))
    find("push button", "混响均衡")


def check_11_outputs_page():
    press(find("page tab", "输出调节"))
    find("label", "通道1  前置右")
    assert_named(main_window(), "the outputs page")
    since = len(sim_messages())
    move_slider("直达声音量")
    # CH 1 and CH 2 are the linked front pair: the send goes to both.
    write_since(since, param_write(5, 20), "CH 1's direct send")
    write_since(since, param_write(6, 20), "the linked CH 2's direct send")


def check_12_recording_page():
    press(find("push button", "录音输出"))
    find("panel", "录音输出")
    assert_named(main_window(), "the recording page")
    since = len(sim_messages())
    move_slider("录音电平")
    write_since(since, param_write(13, 12), "the recording level")


def check_13_location_page():
    press(find("push button", "声场定位"))
    find("spin button", "房间宽度")
    assert_named(main_window(), "the location page")
    since = len(sim_messages())
    move_slider("通道5 (中置)")
    write_since(since, param_write(9, 24), "CH 5's volume trim")


def check_14_delay_page():
    press(find("push button", "延时调节"))
    box = find("check box", "通道5 延时开关")
    assert_named(main_window(), "the delay page")
    since = len(sim_messages())
    press(box)
    write_since(since, param_write(9, 19), "CH 5's delay switch")


def check_15_compressor_page():
    press(find("push button", "输出压限"))
    find("filler", "压限曲线")
    assert_named(main_window(), "the compressor page")
    since = len(sim_messages())
    move_slider("衰减比例")
    # The page opened on CH 1, the front pair's first channel.
    write_since(since, param_write(5, 27), "CH 1's compressor")
    write_since(since, param_write(6, 27), "the linked CH 2's compressor")


def check_16_features_dialog():
    press(find("push button", "特色功能"))
    dialog = find("dialog", "特色功能")
    assert_named(dialog, "the features dialog")
    since = len(sim_messages())
    move_slider("音乐低频增益")
    write_since(since, param_write(4, 40), "the music bass gain")


def check_17_music_source_dialog():
    press(find("push button", "输入源"))
    dialog = find("dialog", "音源设置")
    assert_named(dialog, "the music source dialog")
    since = len(sim_messages())
    move_slider("HDMI1")
    write_since(since, lambda m: len(m) >= 5 and m[0] == 0x09, "an input level write")


def check_18_undo_and_redo():
    slider = find("slider", "话筒音量")
    before = int(slider.queryValue().currentValue)
    since = len(sim_messages())
    set_value(slider, 23 if before != 23 else 77)
    edit = write_since(since, param_write(1, 14), "the microphone volume write")
    since = len(sim_messages())
    press(menu_item("应用程序菜单", "撤销"))
    undo = write_since(since, lambda m: param_write(1, 14)(m) and m != edit,
                       "the undo's write of the earlier microphone volume")
    find("label", "话筒音量: %d" % before)
    since = len(sim_messages())
    press(menu_item("应用程序菜单", "重做"))
    write_since(since, lambda m: param_write(1, 14)(m) and m != undo, "the redo's write")


def check_19_home_window():
    since = len(sim_messages())
    press(find("push button", "智能家居"))
    window = find("dialog", "智能家居")
    # Opening reads the home-automation memory (command 20 of the controller's records).
    write_since(since, lambda m: m and m[0] == 0x14, "the read of the home-automation memory")
    assert_named(window, "the home-automation window's devices tab")
    for tab in ("情景列表", "遥控学习"):
        press(find("radio button", tab, root=window))
        assert_named(window, "the home-automation window's tab " + tab)


def is_focused(node):
    try:
        return node.getState().contains(pyatspi.STATE_FOCUSED)
    except Exception:
        return False


def centre(node):
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x + extents.width // 2, extents.y + extents.height // 2


def wheel_over(node, notches):
    """Turns the real mouse wheel (X buttons 4 and 5) with the pointer over `node`."""
    x, y = centre(node)
    pyatspi.Registry.generateMouseEvent(x, y, pyatspi.MOUSE_ABS)
    for _ in range(abs(notches)):
        pyatspi.Registry.generateMouseEvent(x, y, "b4c" if notches > 0 else "b5c")


def labelled_by(node):
    """The names of the labels the accessibility interface relates to `node`."""
    found = []
    try:
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                for i in range(relation.getNTargets()):
                    found.append(relation.getTarget(i).name)
    except Exception:
        pass
    return found


def activate(title):
    """Gives the X input focus to the top-level window called `title`, as a window manager would
    on a click (the private X server runs none, so no window is ever active otherwise)."""
    import ctypes
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    ids = [line.split()[0] for line in tree.splitlines() if '"%s"' % title in line]
    if not ids:
        raise CheckFailed("no X window %r" % title)
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    display = x11.XOpenDisplay(None)
    for window in ids:
        x11.XSetInputFocus(ctypes.c_void_p(display), ctypes.c_ulong(int(window, 16)), 2, 0)
    x11.XFlush(ctypes.c_void_p(display))
    x11.XCloseDisplay(ctypes.c_void_p(display))


def find_named(name, root):
    """The first showing node under `root` called `name`, whatever its role."""
    def search():
        for node in walk(root):
            try:
                if node.name == name and is_showing(node):
                    return node
            except Exception:
                continue
        return None
    return wait_for(search, repr(name))


def close_dialogs():
    """Closes the floating windows earlier checks left open over the main one (Escape)."""
    for node in list(walk(application())):
        try:
            if node.getRoleName() == "dialog" and is_showing(node):
                activate(node.name)
                pyatspi.Registry.generateKeyboardEvent(0xff1b, None, pyatspi.KEY_SYM)  # Escape
                wait_for(lambda n=node: not is_showing(n), "the window %r closed" % node.name)
        except CheckFailed:
            raise
        except Exception:
            continue


def show_outputs_page():
    close_dialogs()
    press(find("page tab", "输入控制"))
    find("push button", "混响均衡")
    press(find("page tab", "输出调节"))
    find("label", ("通道1  前置右", "通道(CH)1  前置右"))


def check_20_wheel_moves_the_slider_under_the_pointer():
    # The Direct slider is touched first; the wheel then turns over the Reverb slider: it is the
    # Reverb send that moves (on both linked channels), and the Reverb slider takes the focus.
    show_outputs_page()
    activate("效果器调音软件v1.3.9")
    direct = find("slider", "直达声音量")
    reverb = find("slider", "混响音量")
    direct.queryComponent().grabFocus()
    wait_for(lambda: is_focused(direct), "the Direct slider's focus")
    since = len(sim_messages())
    wheel_over(reverb, -2)
    write_since(since, param_write(5, 21), "CH 1's reverb send from the wheel")
    write_since(since, param_write(6, 21), "the linked CH 2's reverb send")
    wait_for(lambda: is_focused(reverb), "the focus on the slider under the pointer")
    if any(param_write(5, 20)(m) for m in sim_messages()[since:]):
        raise CheckFailed("the wheel over Reverb moved the Direct slider")


def check_21_home_window_tabs_follow_toggles():
    # The tab buttons are toggled, as a screen reader's "toggle" action does (not clicked): the
    # page changes with them.
    press(find("push button", "智能家居"))
    window = find("dialog", "智能家居")
    pages = {"设备列表": "设备列表", "情景列表": "情景指令", "遥控学习": "遥控键列表"}
    for tab in ("情景列表", "遥控学习", "设备列表"):
        button = find("radio button", tab, root=window)
        action = button.queryAction()
        names_of = [action.getName(i).lower() for i in range(action.nActions)]
        action.doAction(names_of.index("toggle") if "toggle" in names_of else 0)
        find_named(pages[tab], window)
        for other, table in pages.items():
            if other != tab:
                wait_for(lambda t=table: not [n for n in walk(window)
                                              if n.name == t and is_showing(n) and
                                              n.getRoleName() != "radio button"],
                         "the list %r hidden after %r" % (table, tab))
    # On the scenes tab, the scene selector is said by what it is, not only by its value.
    press(find("radio button", "情景列表", root=window))
    combos = [n for n in walk(window) if n.getRoleName() == "combo box" and is_showing(n)]
    if not any("情景" in labelled_by(n) for n in combos):
        raise CheckFailed("the scene selector has no label: %r" % [
            (n.name, labelled_by(n)) for n in combos])
    press(find("radio button", "设备列表", root=window))
    activate("智能家居")
    pyatspi.Registry.generateKeyboardEvent(0xff1b, None, pyatspi.KEY_SYM)  # Escape
    wait_for(lambda: not is_showing(window), "the home window closed")


def check_22_combo_boxes_are_labelled():
    show_outputs_page()
    window = main_window()
    # Every combo box of the page is labelled: a screen reader says what it is, then its value.
    combos = [n for n in walk(window) if n.getRoleName() == "combo box" and is_showing(n)]
    if not combos:
        raise CheckFailed("no combo box on the outputs page")
    unlabelled = [n.name for n in combos if not any(t.strip() for t in labelled_by(n))]
    if unlabelled:
        raise CheckFailed("combo boxes without a label relation: %r" % unlabelled)
    # That Tab enters the band table once is left to the widget tests (ScreenReader_test): the
    # keyboard focus inside a table is not reported reliably enough through the accessibility
    # cache after the earlier checks to wait on.


def check_23_silent_host_keeps_the_working_link():
    # A second processor that takes the connection and then never answers: the switch to it is
    # refused with "no answer" and the working link stays.
    silent = subprocess.Popen([os.path.join(BUILD, "src/sim/dsptuner-sim"), "--port", "0",
                               "--silent-after-ms", "0"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    try:
        line = silent.stdout.readline().decode()
        if "listening on" not in line:
            raise CheckFailed("the silent simulator did not start: " + line)
        host, port = line.split()[-1].rsplit(":", 1)
        press(find("push button", "网络连接"))
        dialog = find("dialog", "网络连接")
        set_text(find("text", "IP地址", root=dialog), host)
        find("spin button", "端口", root=dialog).queryValue().currentValue = int(port)
        press(find("push button", "尝试连接", root=dialog))
        find("label", ("%s:%s 没有应答!当前连接保持不变。" % (host, port),), root=dialog)
        find("label", "IP：已连接")
        press(find("push button", "取消", root=dialog))
        # Still the first processor: an edit reaches it.
        since = len(sim_messages())
        move_slider("话筒音量")
        write_since(since, param_write(1, 14), "the microphone volume on the working link")
    finally:
        silent.terminate()
        silent.wait(timeout=15)


# ---- the programs ----

class Programs:
    """The accessibility bus, the simulator on a free port and the application connected to it."""

    def __init__(self, language="zh"):
        self.processes = []
        self.logs = []
        sim = self.start("sim", [os.path.join(BUILD, "src/sim/dsptuner-sim"), "--port", "0",
                                  "--log", SIM_LOG, "--learn-delay-ms", "0"],
                         stdout=subprocess.PIPE)
        line = sim.stdout.readline().decode()
        if "listening on" not in line:
            raise CheckFailed("dsptuner-sim did not start: " + line)
        self.address = line.split()[-1]
        self.start("dsptuner", [os.path.join(BUILD, "src/gui/dsptuner"), "--tcp", self.address,
                                "--lang", language])

    def start(self, name, argv, stdout=None):
        log = open(os.path.join(SCRATCH, name + ".out"), "wb")
        self.logs.append(log)
        process = subprocess.Popen(argv, stdout=stdout or log, stderr=log)
        self.processes.append(process)
        return process

    def log_text(self, index):
        self.logs[index].flush()
        with open(self.logs[index].name, "rb") as f:
            return f.read().decode(errors="replace")[-2000:]

    def app_alive(self):
        return self.processes[-1].poll() is None

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        for log in self.logs:
            log.close()


def main(argv):
    checks = [(name[len("check_"):], fn) for name, fn in sorted(globals().items())
              if name.startswith("check_")]
    if "--explore" in argv:
        programs = Programs()
        try:
            application()
            time.sleep(3)
            # Each argument is a push button's name, or ROLE=NAME ("page tab=输出调节").
            for name in [a for a in argv if not a.startswith("-")]:
                role, _, name = name.rpartition("=") if "=" in name else ("push button", "", name)
                press(find(role, name))
                time.sleep(3)
            dump()
        finally:
            programs.stop()
        return 0
    wanted = [a for a in argv if not a.startswith("-")]
    if wanted:
        checks = [c for c in checks if c[0] in wanted]
    programs = Programs()
    passed = failed = 0
    try:
        try:
            application()
            # The window is ready once the read-all of the connection is done.
            wait_for_message(lambda m: m and m[0] == 0x62, "the read-all's remote table request")
            find("label", "IP：已连接")
        except Exception as error:
            print("e2e: the window could not be reached: %s" % error, file=sys.stderr)
            print(programs.log_text(len(programs.logs) - 1), file=sys.stderr)
            return 1
        for name, check in checks:
            if not programs.app_alive():
                print("FAILED %s: the application is gone" % name)
                failed += 1
                continue
            try:
                check()
                print("passed %s" % name)
                passed += 1
            except Exception as error:  # noqa: BLE001 - every failure is reported the same way
                print("FAILED %s: %s" % (name, error))
                traceback.print_exc()
                failed += 1
    finally:
        programs.stop()
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
