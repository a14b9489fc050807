#!/usr/bin/python3
"""A small RTSP server for tests and benchmarks, built on GStreamer's RTSP server library.

Serves a moving test picture at rtsp://127.0.0.1:PORT/cam (and /cam1 ... /camN with --streams N).
Prints "READY <port>" on standard output once it listens, then serves until it gets SIGTERM or SIGINT or
its standard input closes.

  --port N         port to listen on; 0 (the default) takes a free one
  --codec C        h264 (default), h265 or mjpeg
  --size WxH       picture size, default 1280x720
  --fps N          frames a second, default 30
  --auth USER:PW   ask for HTTP basic authentication with these credentials
  --streams N      also serve /cam1 ... /camN, each from its own encoder (benchmarks)
  --file PATH      serve this Matroska file's H.264 as it is, paced by its timestamps, in place of
                   the encoded test picture: a benchmark's server then costs almost nothing
  --small WxH      also serve a small stream of the camera at /small (and /small1 ... /smallN), at this
                   size, its picture --small-pattern (a videotestsrc pattern; default ball)
  --small-file PATH
                   serve this Matroska file at /small (and /small1 ... /smallN), as --file does
  --sessions-file PATH
                   append a line per RTSP session: "open <path>" when a client sets one up, "closed"
                   when that client goes away (tests count the connections a camera holds)
  --move-after S --move-for T
                   in place of the bouncing ball, a still picture (colour bars) into which a white square
                   slides S seconds after the first client came, for T seconds, and then stays put
                   (motion tests: the seconds before the motion are still)
  --key-times-file PATH
                   append a line per key frame sent: "<path> <CLOCK_MONOTONIC nanoseconds>", taken as the
                   frame reaches the payloader (benchmarks measure the delay to the picture on screen)
  --corrupt-after S --corrupt-for T
                   S seconds after the first client came, garble the encoded stream for T seconds
                   (random bytes in every picture), then send it clean again

Runs under the system Python (python3-gi, gir1.2-gst-rtsp-server-1.0 and the GStreamer plugins named
in scripts/deps-debian.txt).
"""
import argparse
import signal
import sys
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402


def file_pipeline(path):
    return (
        f"( filesrc location={path} ! matroskademux ! h264parse ! "
        "rtph264pay name=pay0 pt=96 config-interval=1 )"
    )


def pipeline(codec, width, height, fps, pattern="ball", still=False):
    raw = f"video/x-raw,width={width},height={height},framerate={fps}/1"
    if still:
        side = height // 4
        source = (
            f"compositor name=mix sink_1::xpos={-side} sink_1::ypos={height // 3} ! {raw} ! videoconvert ! "
        )
        inputs = (
            f" videotestsrc is-live=true pattern=smpte100 ! {raw} ! mix.sink_0"
            f" videotestsrc is-live=true pattern=white ! "
            f"video/x-raw,width={side},height={side},framerate={fps}/1 ! mix.sink_1"
        )
    else:
        source = f"videotestsrc is-live=true pattern={pattern} ! {raw} ! videoconvert ! "
        inputs = ""
    if codec == "h264":
        encode = (
            f"x264enc tune=zerolatency speed-preset=ultrafast key-int-max={fps} ! "
            "video/x-h264,profile=baseline ! breakmydata name=breaker probability=0 ! "
            "rtph264pay name=pay0 pt=96 config-interval=1"
        )
    elif codec == "h265":
        encode = (
            f"x265enc tune=zerolatency speed-preset=ultrafast key-int-max={fps} ! "
            "rtph265pay name=pay0 pt=96 config-interval=1"
        )
    else:
        encode = "jpegenc quality=80 ! rtpjpegpay name=pay0 pt=26"
    return "( " + source + encode + inputs + " )"


def watch_client(client, sessions):
    state = {"session": False}

    def on_session(client, session):
        if not state["session"]:
            state["session"] = True
            sessions.write("open\n")

    def on_closed(client):
        if state["session"]:
            sessions.write("closed\n")

    client.connect("new-session", on_session)
    client.connect("closed", on_closed)


def garble_later(media, args):
    breaker = media.get_element().get_by_name("breaker")
    if breaker is None:
        return

    def garble():
        print("CORRUPT", flush=True)
        breaker.set_property("probability", 0.05)
        GLib.timeout_add(int(args.corrupt_for * 1000), clean)
        return False

    def clean():
        print("CLEAN", flush=True)
        breaker.set_property("probability", 0.0)
        return False

    GLib.timeout_add(int(args.corrupt_after * 1000), garble)


def move_later(media, args, width, fps):
    mix = media.get_element().get_by_name("mix")
    if mix is None:
        return
    pad = mix.get_static_pad("sink_1")
    steps = max(1, int(args.move_for * fps))
    # From just outside the left edge to the middle of the picture.
    start = pad.get_property("xpos")
    step = (width // 2 - start) / steps
    state = {"done": 0}

    def move():
        state["done"] += 1
        pad.set_property("xpos", int(start + step * state["done"]))
        return state["done"] < steps

    def begin():
        print("MOVING", flush=True)
        GLib.timeout_add(max(1, 1000 // fps), move)
        return False

    GLib.timeout_add(int(args.move_after * 1000), begin)


def note_key_frames(media, path, out):
    pay = media.get_element().get_by_name("pay0")
    if pay is None:
        return
    state = {"key": False}

    def on_buffer(pad, info):
        key = not info.get_buffer().has_flags(Gst.BufferFlags.DELTA_UNIT)
        # A key frame may come as several buffers (parameter sets, then the picture): its first counts.
        if key and not state["key"]:
            out.write(f"{path} {time.monotonic_ns()}\n")
        state["key"] = key
        return Gst.PadProbeReturn.OK

    pay.get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, on_buffer)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--codec", choices=["h264", "h265", "mjpeg"], default="h264")
    parser.add_argument("--size", default="1280x720")
    parser.add_argument("--fps", type=int, default=30)
    parser.add_argument("--auth", default="")
    parser.add_argument("--streams", type=int, default=0)
    parser.add_argument("--file", default="")
    parser.add_argument("--small", default="")
    parser.add_argument("--small-pattern", default="ball")
    parser.add_argument("--small-file", default="")
    parser.add_argument("--sessions-file", default="")
    parser.add_argument("--move-after", type=float, default=0)
    parser.add_argument("--move-for", type=float, default=1)
    parser.add_argument("--key-times-file", default="")
    parser.add_argument("--corrupt-after", type=float, default=0)
    parser.add_argument("--corrupt-for", type=float, default=0)
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))
    mounts = server.get_mount_points()

    numbers = [""] + [str(i) for i in range(1, args.streams + 1)]
    launches = {f"/cam{n}": file_pipeline(args.file) if args.file
                else pipeline(args.codec, width, height, args.fps, still=args.move_after > 0) for n in numbers}
    if args.small_file or args.small:
        if args.small_file:
            small = file_pipeline(args.small_file)
        else:
            small_width, small_height = (int(v) for v in args.small.split("x"))
            small = pipeline(args.codec, small_width, small_height, args.fps, args.small_pattern)
        launches.update({f"/small{n}": small for n in numbers})
    key_times = open(args.key_times_file, "a", buffering=1) if args.key_times_file else None
    for path, launch in launches.items():
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(launch)
        # One pipeline per path, shared by every client of it, as a camera does.
        factory.set_shared(True)
        if args.corrupt_after > 0:
            factory.connect("media-configure", lambda f, media: garble_later(media, args))
        if args.move_after > 0 and path.startswith("/cam"):
            factory.connect("media-configure", lambda f, media: move_later(media, args, width, args.fps))
        if key_times:
            factory.connect("media-configure",
                            lambda f, media, path=path: note_key_frames(media, path, key_times))
        if args.auth:
            factory.add_role_from_structure(
                Gst.Structure.new_from_string(
                    "user, media.factory.access=(boolean)true, media.factory.construct=(boolean)true"
                )
            )
        mounts.add_factory(path, factory)

    if args.auth:
        user, password = args.auth.split(":", 1)
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "user")
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic(user, password), token)
        server.set_auth(auth)

    if args.sessions_file:
        sessions = open(args.sessions_file, "a", buffering=1)
        server.connect("client-connected", lambda srv, client: watch_client(client, sessions))

    if server.attach(None) == 0:
        print("FAILED to listen", flush=True)
        return 1

    loop = GLib.MainLoop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, sig, loop.quit)
    # The test that started us may die without a signal: end with it.
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN | GLib.IO_ERR, lambda *a: loop.quit())
    print(f"READY {server.get_bound_port()}", flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
