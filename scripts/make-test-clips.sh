#!/bin/sh
# Makes the small media clips the chat room's tests read (committed; run again only to change
# them). Needs gstreamer1.0-tools with the good, bad and libav plugins.
set -eu
out="$(cd "$(dirname "$0")/.." && pwd)/tests/unit/chat_room/data"
mkdir -p "$out"
# One second of H.264 at 640x360 (wider than a thumbnail), 10 frames of a colour-bar picture.
gst-launch-1.0 -q videotestsrc num-buffers=10 pattern=smpte \
  ! video/x-raw,width=640,height=360,framerate=10/1 \
  ! videoconvert ! openh264enc bitrate=200000 ! h264parse ! mp4mux ! filesink location="$out/clip.mp4"
# Half a second of a 440 Hz tone in AAC inside MPEG-4 audio.
gst-launch-1.0 -q audiotestsrc num-buffers=22 freq=440 \
  ! audioconvert ! avenc_aac ! mp4mux ! filesink location="$out/tone.m4a"
