#!/bin/sh
# Stands in for Framewell: leaves a mark beside itself when started.
touch "$(dirname "$0")/started"
