#!/usr/bin/python3
"""A GStreamer webrtcbin peer for the interop tests.

usage: webrtcbin_peer.py PORT FREQUENCY WAV

Speaks to the test on 127.0.0.1:PORT as webrtcbin_session.py describes. It
sends a sine of FREQUENCY Hz in Opus over ICE and DTLS-SRTP and writes what
it receives, decoded, into WAV (48 kHz mono)."""
import sys

from webrtcbin_session import Gst, Session

PORT, FREQUENCY, WAV = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]

pipeline = Gst.parse_launch(
    "webrtcbin name=webrtc bundle-policy=max-bundle "
    f"audiotestsrc is-live=true wave=sine freq={FREQUENCY} volume=0.25 ! audioconvert ! "
    "audioresample ! audio/x-raw,rate=48000,channels=1 ! opusenc bitrate=32000 ! "
    "rtpopuspay pt=111 ! application/x-rtp,media=audio,encoding-name=OPUS,payload=111,"
    "clock-rate=48000 ! webrtc.")
webrtc = pipeline.get_by_name("webrtc")


def on_pad_added(_, pad):
    if pad.direction != Gst.PadDirection.SRC:
        return
    sink = Gst.parse_bin_from_description(
        "rtpopusdepay ! opusdec ! audioconvert ! audioresample ! "
        f"audio/x-raw,format=S16LE,rate=48000,channels=1 ! wavenc ! filesink location={WAV}",
        True)
    pipeline.add(sink)
    sink.sync_state_with_parent()
    pad.link(sink.get_static_pad("sink"))


webrtc.connect("pad-added", on_pad_added)
Session(PORT, pipeline, webrtc).run()
