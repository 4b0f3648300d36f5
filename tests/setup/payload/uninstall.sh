#!/bin/sh
# Stands in for Uninstall.
exit 0
