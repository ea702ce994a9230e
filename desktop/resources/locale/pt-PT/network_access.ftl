# pt-PT: network access
